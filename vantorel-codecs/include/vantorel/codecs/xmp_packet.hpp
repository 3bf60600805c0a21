#pragma once

// The wrapper of an XMP packet as files carry it (header with its byte-order mark, trailer).

#include <string_view>

namespace vantorel::codecs::xmp {

inline constexpr std::string_view kPacketHeader = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
inline constexpr std::string_view kPacketTrailer = "<?xpacket end=\"w\"?>";

}  // namespace vantorel::codecs::xmp
