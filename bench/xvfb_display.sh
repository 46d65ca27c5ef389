# Sourced by the benchmarks that drive a real window: a scratch folder
# ($work) and a private Xvfb display ($display, process $xvfb), both gone
# when the benchmark exits.
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
display=":$(( (RANDOM % 200) + 300 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
sleep 1
