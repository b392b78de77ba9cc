#!/usr/bin/env bash
# Builds the user manual, docs/manual/OrvaDI-Manual.pdf, from docs/manual/ (HTML and CSS) with weasyprint.
# The program table is filled in from what the built renderer prints (orva-render --preset-table, built
# first in BUILD, default build/), so it always matches the plug-in.
#
#   bash scripts/make-manual.sh                       # the PDF
#   bash scripts/make-manual.sh --screenshots [BUILD] # first retake docs/screenshots with the editor under
#                                                     # Xvfb, from BUILD/tests/gui_tests (default: build)
#   bash scripts/make-manual.sh --pages DIR           # also render every page as PNG into DIR, for a look
set -euo pipefail
cd "$(dirname "$0")/.."

screenshots=""
build_dir="build"
pages_dir=""
while (($#)); do
  case "$1" in
    --screenshots) screenshots=1; if [[ $# -gt 1 && "$2" != --* ]]; then build_dir="$2"; shift; fi ;;
    --pages) pages_dir="${2:?--pages needs a folder}"; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "make-manual: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

# Debian's weasyprint renders the HTML; poppler-utils renders pages back to PNG; Xvfb and ImageMagick take the
# screenshots, xdotool moves the pointer for the close-ups. Installed here when missing, as they are needed only
# to remake the committed manual.
need=(weasyprint poppler-utils)
[[ -n "$screenshots" ]] && need+=(xvfb xauth imagemagick xdotool)
source scripts/packages.sh
install_missing_packages make-manual "${need[@]}"
if [[ ! -f node_modules/@ibm/plex-sans/fonts/complete/woff/IBMPlexSans-Regular.woff ]]; then
  echo "make-manual: the manual's font is missing: run scripts/setup.sh first" >&2
  exit 1
fi

if [[ -n "$screenshots" ]]; then
  tests="$build_dir/tests/gui_tests"
  [[ -x "$tests" ]] || { echo "make-manual: $tests not found: build the tests first (scripts/build.sh $build_dir)" >&2; exit 1; }
  echo "make-manual: screenshots into docs/screenshots"
  ORVA_SCREENSHOT_DIR="$PWD/docs/screenshots" xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$tests" --gtest_filter='Screenshots.*' --gtest_brief=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs, as the plug-in sets them: the renderer prints its table (a header line, then one
# tab-separated line per program).
bash scripts/build.sh "$build_dir" --target orva-render >/dev/null
"$build_dir/tools/orva-render" --preset-table >"$work/programs.tsv"
/usr/bin/python3 - "$work/programs.tsv" docs/manual/manual.html "$work/manual.html" <<'PY'
import csv, html, sys
source, template, out = sys.argv[1:4]
with open(source, encoding="utf-8", newline="") as f:
    rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
programs = [(r["name"], r["description"], float(r["drive"]), int(float(r["source"])), int(float(r["load"])),
             float(r["output"]), int(float(r["mod"]))) for r in rows]
if len(programs) != 9:
    sys.exit(f"make-manual: expected 9 programs from orva-render --preset-table, found {len(programs)}")
loads = ["150", "600", "1.5k"]
lines = ['<table class="programs">',
         '<tr><th>Program</th><th>Description</th><th>SOURCE</th><th>DRIVE</th><th>LOAD</th><th>OUTPUT</th><th>MOD</th></tr>']
for name, description, drive, source_, load, output, mod in programs:
    out_db = "0.0 dB" if output == 0 else f"{output:+.1f} dB".replace("-", "\u2212")
    lines.append(f'<tr><td class="name">{html.escape(name)}</td><td class="desc">{html.escape(description)}</td>'
                 f'<td>{"LINE" if source_ else "PASSIVE"}</td><td class="num">{drive:.1f}</td>'
                 f'<td class="num">{loads[load]}</td><td class="num">{out_db}</td><td>{"MOD" if mod else "STOCK"}</td></tr>')
lines.append("</table>")
page = open(template, encoding="utf-8").read()
if "<!-- PROGRAMS -->" not in page:
    sys.exit(f"make-manual: no <!-- PROGRAMS --> mark in {template}")
open(out, "w", encoding="utf-8").write(page.replace("<!-- PROGRAMS -->", "\n".join(lines)))
PY

weasyprint --base-url "$PWD/docs/manual/" "$work/manual.html" "$work/OrvaDI-Manual.pdf"
mv "$work/OrvaDI-Manual.pdf" docs/manual/OrvaDI-Manual.pdf
pages=$(pdfinfo docs/manual/OrvaDI-Manual.pdf | awk '/^Pages:/ {print $2}')
echo "make-manual: docs/manual/OrvaDI-Manual.pdf, $pages pages, $(du -k docs/manual/OrvaDI-Manual.pdf | cut -f1) KB"

if [[ -n "$pages_dir" ]]; then
  mkdir -p "$pages_dir"
  rm -f "$pages_dir"/page-*.png
  pdftoppm -r 70 -png docs/manual/OrvaDI-Manual.pdf "$pages_dir/page"
  echo "make-manual: pages in $pages_dir"
fi
