# Sourced by the peer scripts: from the repository root, the photograph, the built executable and
# the number of runs (PHOTO, NATIVE, RUNS override them), each checked to be there.
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

photo=${PHOTO:-/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg}
native=${NATIVE:-build/vantorel-app/vantorel-native}
runs=${RUNS:-5}

for need in "$native" "$photo"; do
  [[ -e $need ]] || { echo "missing $need (run ./run.sh first; the photo comes with mate-backgrounds)" >&2; exit 1; }
done
