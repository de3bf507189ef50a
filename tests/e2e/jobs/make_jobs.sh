#!/usr/bin/env bash
# Writes the input folders of the end-to-end cases: each one a job made by
# the generator with a fixed seed, with the edits the case needs.
#
#   tests/e2e/jobs/make_jobs.sh [path/to/generate_job]
#
# The folders are committed; run this only to remake them (then review and
# update the expected outputs: DRAVEKO_UPDATE_EXPECTED=1 build/test_e2e).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
gen=${1:-$here/../../../build/generate_job}

# Sets the columns from COL on of the keyword record KEY to TEXT.
setfield() {  # file key col text
  awk -v key="$2" -v col="$3" -v text="$4" '
    { sub(/\r$/, "") }
    substr($0, 1, 6) == key {
      while (length($0) < col - 1 + length(text)) $0 = $0 " "
      $0 = substr($0, 1, col - 1) text substr($0, col + length(text))
    }
    { printf "%s\r\n", $0 }' "$1" > "$1.tmp"
  mv "$1.tmp" "$1"
}

# A densitometer that saturates at LEVEL instead of the generator's 950:
# every intensity of the film pattern at or above LEVEL becomes LEVEL (the
# point count, value 1, stays), and the truth's clipped flag says which
# lines now reach the saturation at their centre point.
saturate() {  # dir job level
  local npi=$1/$2.npi truth=$1/$2.truth level=$3
  awk -v level="$level" '
    { sub(/\r$/, "") }
    NR > 1 {
      line = ""
      for (k = 0; k < 10; ++k) {
        field = substr($0, 8 * k + 1, 8)
        index1 = (NR - 2) * 10 + k + 1
        if (index1 > 1 && field + 0 >= level) field = sprintf("%8.2f", level)
        line = line field
      }
      $0 = line
    }
    { printf "%s\r\n", $0 }' "$npi" > "$npi.tmp"
  mv "$npi.tmp" "$npi"
  awk -v level="$level" '
    { sub(/\r$/, "") }
    FNR == NR {
      if (FNR > 1) for (k = 0; k < 10; ++k) y[(FNR - 2) * 10 + k + 1] = substr($0, 8 * k + 1, 8) + 0
      next
    }
    FNR > 1 && $4 != "focal" {
      p = int($5 + 0.5)
      $0 = substr($0, 1, length($0) - 1) (y[p] >= level ? 1 : 0)
    }
    { printf "%s\r\n", $0 }' "$npi" "$truth" > "$truth.tmp"
  mv "$truth.tmp" "$truth"
}

make() {  # case generator-options...
  local dir=$here/$1
  shift
  rm -rf "$dir"
  "$gen" --out "$dir" "$@" > /dev/null
}

# A whole scanned film, every curve file kept.
make film --kind film --job FILM --seed 2

# The listing on the print unit 6 (carriage control bytes), the first half
# of the film, no curve files kept.
make film_print_unit --kind film --job PRINT --seed 3
setfield "$here/film_print_unit/PRINT.fix" "IOPAR " 47 " 6"
setfield "$here/film_print_unit/PRINT.fix" "RUNPR2" 17 " 4500"
setfield "$here/film_print_unit/PRINT.fix" "UNITS " 11 " 0 0 0 0 0"

# Broad lines: IBROAD 2 (widths and HWBST doubled by the generator).
make film_broad --kind film --job BROAD --seed 4 --ibroad 2
setfield "$here/film_broad/BROAD.fix" "UNITS " 11 " 0 0 1 1 1"

# Clipped tops: a film that saturates at 530, so that most strong lines are
# clipped, one of them beside an unclipped neighbour.
make film_clipped --kind film --job CLIP --seed 5
saturate "$here/film_clipped" CLIP 530
setfield "$here/film_clipped/CLIP.fix" "PROGR3" 17 "529.0"
setfield "$here/film_clipped/CLIP.fix" "RUNPR2" 17 " 5500"
setfield "$here/film_clipped/CLIP.fix" "UNITS " 11 " 0 0 1 1 0"

# The parameter overview on the listing (IHELP 1), a short stretch of film.
make film_help --kind film --job HELP --seed 6
setfield "$here/film_help/HELP.fix" "WAVEL " 35 " 1"
setfield "$here/film_help/HELP.fix" "RUNPR2" 17 " 3000"
setfield "$here/film_help/HELP.fix" "UNITS " 11 " 1 0 0 0 1"

# Peak groups 2 to 5 left out of the refinement (IPGST 6).
make film_ipgst --kind film --job SKIP --seed 7
setfield "$here/film_ipgst/SKIP.fix" "RUNPR2" 30 " 6"
setfield "$here/film_ipgst/SKIP.fix" "RUNPR2" 17 " 6000"
setfield "$here/film_ipgst/SKIP.fix" "UNITS " 11 " 0 0 1 0 0"

# A Cu K-alpha1/alpha2 scan: alpha2 stripped, peaks found on the generated
# alpha1 pattern, every curve file kept.
make diffr_alpha2 --kind diffractometer --job CUKA --seed 2

# A scan with a monochromator (alpha1 only), no alpha2 handling (IALFA2 0).
make diffr_no_alpha2 --kind diffractometer --job MONO --seed 3 --alpha2 0
setfield "$here/diffr_no_alpha2/MONO.fix" "UNITS " 11 " 0 0 1 1 1"
