#!/usr/bin/env bash
# Full-size JPEG q90 exports of one large photograph, like for like: unedited, and with a five-tool
# edit (exposure +0.3 and contrast, highlights -30 and shadows +25, a slightly warmer white
# balance, vibrance and saturation, three colour-zone moves), by vantorel-native, darktable-cli
# (the edit as an XMP sidecar this script writes) and rawtherapee-cli (the edit as a .pp3), on the
# progressive photograph and on a baseline copy of it (djpeg | cjpeg -quality 95). Runs are paired
# and interleaved (each round runs every program once); prints medians of wall time and peak
# memory and ours / peer. Run by hand after ./run.sh has built build/:
#   apt-get install darktable rawtherapee libjpeg-turbo-progs
set -euo pipefail
source "$(dirname "$0")/common.sh"
for tool in darktable-cli rawtherapee-cli djpeg cjpeg python3 sqlite3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install darktable rawtherapee libjpeg-turbo-progs sqlite3" >&2; exit 1; }
done
native=$(realpath "$native")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/progressive" "$work/baseline" "$work/out" "$work/dtconf"
name=$(basename "$photo" .jpg)
cp "$photo" "$work/progressive/$name.jpg"
djpeg "$photo" | cjpeg -quality 95 >"$work/baseline/$name.jpg"

# One catalog per source and recipe: a photo has one recipe.
catalog_for() {  # folder edited(0|1) -> catalog path on stdout
  local cat="$work/$1-$2.db"
  "$native" --catalog "$cat" cli import "$work/$1" >/dev/null
  if [[ $2 == 1 ]]; then
    local ed=("$native" --catalog "$cat" cli edit 1)
    "${ed[@]}" light exposure=0.3 contrast=15 highlights=-30 shadows=25 >/dev/null
    "${ed[@]}" balance temp=8 tint=-3 >/dev/null
    "${ed[@]}" color vibrance=20 saturation=5 >/dev/null
    "${ed[@]}" hsl blueS=-15 greenH=5 orangeL=10 >/dev/null
  fi
  echo "$cat"
}

# darktable's history of five modules, its parameters as darktable stores them (little-endian
# structs in lower-case hex): exposure v6 (mode, black, exposure, deflicker percentile and target,
# compensate bias) and white balance v3 (red, green, blue, g2 coefficients) packed here; tone
# equalizer v2, color balance rgb v5 and color zones v5 taken from the built-in presets darktable
# writes into its data.db on its first run ("compress shadows/highlights (eigf): soft", "basic
# colorfulness: standard", and "HSL base setting" with three nodes moved: orange lightness up,
# blue chroma down, green hue along), so that the blobs are the installed darktable's own.
# darktable runs a sidecar's history in its raw order (exposure and white balance before the input
# colour profile, on encoded values) whatever iop_order_version says; an iop_order_list (without
# iop_order_version) is followed. This one lists darktable 4.2's modules in the order of its
# scene-referred pipe with the input profile moved up behind demosaic and white balance behind it,
# so that every module of the edit works on linear light as ours do. The grey ramp check below
# stops the run when that does not hold.
dt_order="rawprepare invert highlights cacorrect hotpixels rawdenoise demosaic colorin temperature denoiseprofile
  bilateral rotatepixels scalepixels lens cacorrectrgb hazeremoval ashift flip clipping liquify spots retouch
  exposure mask_manager tonemap toneequal crop graduatednd profile_gamma equalizer channelmixerrgb diffuse censorize
  negadoctor blurs basicadj colorbalancergb rgbcurve rgblevels basecurve filmic sigmoid filmicrgb lut3d colisa
  tonecurve levels shadhi zonesystem globaltonemap relight colorchecker colorcorrection colorcontrast velvia vibrance
  colorzones lowlight monochrome grain soften splittoning vignette colorreconstruct colortransfer colormapping
  channelmixer nlmeans defringe atrous lowpass highpass bilat colorize colorbalance sharpen colorout clahe bloom
  dither borders watermark finalscale overexposed rawoverexposed gamma"
dt_order_list=$(echo $dt_order | sed 's/ /,0,/g'),0
dt_xmp() {  # history_end, then the history's <rdf:li> lines on stdin -> the sidecar on stdout
  cat <<XMP
<?xml version="1.0" encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="XMP Core 4.4.0-Exiv2">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:darktable="http://darktable.sf.net/"
    darktable:xmp_version="5" darktable:history_end="$1" darktable:iop_order_list="$dt_order_list">
   <darktable:history>
    <rdf:Seq>
$(cat)
    </rdf:Seq>
   </darktable:history>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
XMP
}
li() {  # num operation modversion params
  echo "     <rdf:li darktable:num=\"$1\" darktable:operation=\"$2\" darktable:enabled=\"1\" darktable:modversion=\"$3\"
       darktable:params=\"$4\" darktable:multi_name=\"\" darktable:multi_priority=\"0\"/>"
}
dt_exposure=$(python3 -c "import struct; print(struct.pack('<iffffi', 0, 0.0, 0.3, 50.0, -4.0, 0).hex())")

dt_preset() {  # operation version name-pattern -> hex of op_params
  local hex
  hex=$(sqlite3 "$work/dtconf/data.db" \
    "select lower(hex(op_params)) from presets where operation = '$1' and op_version = $2 and name like '$3' limit 1")
  [[ -n $hex ]] || { echo "darktable has no $1 v$2 preset like '$3'" >&2; exit 1; }
  echo "$hex"
}
write_dt_sidecar() {  # xmp path
  local white tone balance zones
  # White balance: the channel gains that ours (balance temp=8 tint=-3) gives a grey, in linear
  # Rec.2020 (darktable's working space and ours), measured on a 16-bit export of a grey ramp.
  white=$(python3 -c "import struct; print(struct.pack('<ffff', 0.99502, 1.0, 0.94886, float('nan')).hex())")
  tone=$(dt_preset toneequal 2 'compress shadows/highlights (eigf):%soft')
  # Colour balance rgb from its "basic colorfulness: standard" preset with the preset's saturation
  # moves (fields 19, 20, 22) cleared and global chroma (field 17) 0.15: within 1.3 8-bit steps on
  # average of ours (color vibrance=20 saturation=5) on four mid-saturated patches.
  balance=$(dt_preset colorbalancergb 5 'basic colorfulness:%standard' | python3 -c "
import struct, sys
b = bytearray(bytes.fromhex(sys.stdin.read().strip()))
for field in (19, 20, 22): struct.pack_into('<f', b, 4 * field, 0.0)
struct.pack_into('<f', b, 4 * 17, 0.15)
print(b.hex())")
  # Color zones v5: channel, then three curves (lightness, chroma, hue) of 20 (x, y) nodes, ...
  zones=$(dt_preset colorzones 5 'HSL base setting' | python3 -c "
import struct, sys
b = bytearray(bytes.fromhex(sys.stdin.read().strip()))
def move(curve, node, y): struct.pack_into('<f', b, 4 + curve * 160 + node * 8 + 4, y)
move(0, 1, 0.55); move(1, 5, 0.425); move(2, 3, 0.51)
print(b.hex())")
  {
    li 0 exposure 6 "$dt_exposure"
    li 1 temperature 3 "$white"
    li 2 toneequal 2 "$tone"
    li 3 colorbalancergb 5 "$balance"
    li 4 colorzones 5 "$zones"
  } | dt_xmp 5 >"$1"
}

# darktable writes its presets into data.db on its first run: one small untimed export.
printf 'P6\n16 16\n255\n' >"$work/warm.ppm"
head -c 768 /dev/zero >>"$work/warm.ppm"
cjpeg "$work/warm.ppm" >"$work/warm.jpg"
darktable-cli "$work/warm.jpg" "$work/out/warm.jpg" --core --configdir "$work/dtconf" >/dev/null 2>&1
rm -f "$work/out/warm.jpg"
write_dt_sidecar "$work/edit.xmp"
# darktable drops history entries it cannot read: check that it runs all five modules.
applied=$(darktable-cli "$work/warm.jpg" "$work/edit.xmp" "$work/out/warm.jpg" --core --configdir "$work/dtconf" \
  -d perf 2>&1 | grep -o "processed \`[a-z ]*'" || true)
rm -f "$work/out/warm.jpg"
for module in exposure "white balance" "tone equalizer" "color balance rgb" "color zones"; do
  grep -q "processed \`$module'" <<<"$applied" || { echo "darktable did not apply $module from the sidecar" >&2; exit 1; }
done

# Like for like on linear light: a grey ramp (32, 80, 128, 176) at +0.3 EV gives 36, 89, 141, 193
# (an exposure on encoded values would give 39, 98, 158, 217); both programs within 2 steps.
python3 - "$work/ramp.ppm" <<'PY'
import sys
w, h = 256, 64
row = b''.join(bytes([g, g, g]) * 64 for g in (32, 80, 128, 176))
open(sys.argv[1], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + row * h)
PY
mkdir -p "$work/ramp"
cjpeg -quality 100 "$work/ramp.ppm" >"$work/ramp/ramp.jpg"
li 0 exposure 6 "$dt_exposure" | dt_xmp 1 >"$work/ramp.xmp"
darktable-cli "$work/ramp/ramp.jpg" "$work/ramp.xmp" "$work/out/ramp-dt.jpg" --core --configdir "$work/dtconf" \
  --conf plugins/imageio/format/jpeg/quality=100 >/dev/null 2>&1
"$native" --catalog "$work/ramp.db" cli import "$work/ramp" >/dev/null
"$native" --catalog "$work/ramp.db" cli edit 1 light exposure=0.3 >/dev/null
"$native" --catalog "$work/ramp.db" cli export 1 "$work/out/ramp-ours.jpg" --quality 100 >/dev/null
for who in dt ours; do
  djpeg -pnm "$work/out/ramp-$who.jpg" | python3 -c "
import sys
data = sys.stdin.buffer.read()
_, size, _, pixels = data.split(b'\n', 3)
w, h = map(int, size.split())
got = [pixels[((h // 2) * w + 64 * i + 32) * 3] for i in range(4)]
want = [36, 89, 141, 193]
print('grey ramp at +0.3 EV, $who:', got)
sys.exit(0 if all(abs(g - e) <= 2 for g, e in zip(got, want)) else 1)" ||
    { echo "the $who export of the grey ramp is not within 2 steps of 36/89/141/193" >&2; exit 1; }
done
rm -f "$work/out/"ramp-*.jpg

# RawTherapee's equivalent: exposure and contrast, shadows/highlights, a warmer custom white
# balance, vibrance and saturation; its HSV equalizer stands for the colour zones (each of its
# curves with two points or more: rawtherapee-cli 5.9 crashes on a one-point curve).
write_rt_profile() {  # path
  cat >"$1" <<'PP3'
[Version]
AppVersion=5.9
Version=348

[Exposure]
Auto=false
Compensation=0.3
Contrast=15
Saturation=5

[Shadows & Highlights]
Enabled=true
Highlights=30
Shadows=25

[White Balance]
Enabled=true
Setting=Custom
Temperature=6900
Green=0.97

[Vibrance]
Enabled=true
Pastels=20
Saturated=20

[HSV Equalizer]
Enabled=true
HCurve=1;0.083;0.5;0.35;0.35;0.25;0.45;0.35;0.35;0.583;0.5;0.35;0.35;
SCurve=1;0.083;0.5;0.35;0.35;0.583;0.42;0.35;0.35;
VCurve=1;0.083;0.55;0.35;0.35;0.583;0.5;0.35;0.35;
PP3
}
write_rt_profile "$work/edit.pp3"

source bench/peers/measure.sh  # ratio

# One timed run (the rounds interleave the programs): prints "seconds peak_MiB cpu_seconds"
# (user + system).
timed() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
if status != 0:
    sys.exit(f"failed: {' '.join(sys.argv[1:])}")
print(f"{time.perf_counter() - start:.3f} {usage.ru_maxrss / 1024.0:.0f} {usage.ru_utime + usage.ru_stime:.2f}")
PY
}

median() { python3 -c "import statistics, sys; print(f'{statistics.median(map(float, sys.argv[1:])):.3f}')" "$@"; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at the start: $(load) ($(nproc) cores); $runs paired rounds"
printf '%-44s %9s %9s %8s %9s %9s\n' "full-size JPEG q90 export of $name" "median s" "peak MiB" "CPU s" "us/peer t" "us/peer m"
for source in progressive baseline; do
  src="$work/$source/$name.jpg"
  for edited in 0 1; do
    cat=$(catalog_for "$source" "$edited")
    ours=("$native" --catalog "$cat" cli export 1 "$work/out/ours.jpg" --quality 90)
    dt=(darktable-cli "$src")
    [[ $edited == 1 ]] && dt+=("$work/edit.xmp")
    dt+=("$work/out/dt.jpg" --core --configdir "$work/dtconf" --conf plugins/imageio/format/jpeg/quality=90)
    rt=(rawtherapee-cli -o "$work/out/rt.jpg" -j90 -js3 -Y)
    if [[ $edited == 1 ]]; then rt+=(-p "$work/edit.pp3"); else rt+=(-d); fi
    rt+=(-c "$src")
    declare -A secs=() mem=() cpu=()
    for ((i = 0; i < runs; ++i)); do
      for who in ours dt rt; do
        rm -f "$work/out/"*.jpg
        case $who in
          ours) read -r s m c < <(timed "${ours[@]}") ;;
          dt) read -r s m c < <(timed "${dt[@]}") ;;
          rt) read -r s m c < <(timed "${rt[@]}") ;;
        esac
        secs[$who]+="$s "
        mem[$who]+="$m "
        cpu[$who]+="$c "
      done
    done
    recipe=$([[ $edited == 1 ]] && echo "5-tool edit" || echo "unedited")
    # shellcheck disable=SC2086
    us_s=$(median ${secs[ours]}); us_m=$(median ${mem[ours]})
    for who in ours dt rt; do
      # shellcheck disable=SC2086
      s=$(median ${secs[$who]}); m=$(median ${mem[$who]}); c=$(median ${cpu[$who]})
      label=$(case $who in ours) echo vantorel-native ;; dt) echo darktable-cli ;; rt) echo rawtherapee-cli ;; esac)
      if [[ $who == ours ]]; then
        printf '%-44s %9s %9.0f %8.2f\n' "$source, $recipe, $label" "$s" "$m" "$c"
      else
        printf '%-44s %9s %9.0f %8.2f %9s %9s\n' "$source, $recipe, $label" "$s" "$m" "$c" "$(ratio "$us_s" "$s")" \
          "$(ratio "$us_m" "$m")"
      fi
    done
    unset secs mem cpu
  done
done
echo "load average at the end: $(load)"
echo "darktable's edit: exposure, white balance, tone equalizer, color balance rgb, color zones (see write_dt_sidecar)."
echo "us/peer t, us/peer m: our median time and peak memory divided by that peer's (below 1: ours is faster / smaller)."
echo "chroma: darktable-cli writes 4:2:0 JPEGs; vantorel-native and rawtherapee-cli (-js3) write 4:4:4."
echo "targets: 5-tool edit <= 0.60x darktable's time, <= 0.75x its memory, <= 0.90x rawtherapee's time;"
echo "         unedited <= 0.55x darktable's time, <= 0.50x its memory."
