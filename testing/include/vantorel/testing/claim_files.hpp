#pragma once

// Small files whose one metadata length field claims far more bytes than follow it: a reader that
// sizes a buffer from the claim commits hundreds of megabytes for a file of 480 bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::testing::claim_files {

// What each file's length field claims.
inline constexpr std::uint32_t kClaimedBytes = 671'089'153;
inline constexpr std::size_t kFileBytes = 480;

struct ClaimFile {
    std::string name;  // file name with the format's extension
    std::vector<std::uint8_t> bytes;
};

// A 16 x 11 RGBA PNG: IHDR, an iTXt chunk "XML:com.adobe.xmp" claiming kClaimedBytes with a few
// hundred bytes of packet, then an IDAT, and the file ends.
ClaimFile png_xmp();
// A JPEG whose APP1 "Exif" segment claims the most a segment can (65,533 bytes of data).
ClaimFile jpeg_app1();
// A WebP of a 16 x 11 canvas (VP8X) whose EXIF chunk claims kClaimedBytes.
ClaimFile webp_exif();
// A JPEG XL container whose "Exif" box claims kClaimedBytes.
ClaimFile jxl_exif();
// A 16 x 11 grey TIFF whose Make, XMP and ICC profile tags each claim kClaimedBytes of data.
ClaimFile tiff_tags();

// All five, in the order above.
std::vector<ClaimFile> all();

}  // namespace vantorel::testing::claim_files
