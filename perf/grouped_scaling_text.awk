# Draws the series perf/grouped_gate_cli writes as text, for a machine without
# gnuplot:  awk -f perf/grouped_scaling_text.awk SERIES TARGETS
# One column per processor count, one line per half unit of speed-up over the
# one-stream coding (each point is the median of its rounds); "." is linear
# scaling, "+" a row's target, "#" where two marks fall on one place.
function mark(name) { return name == "defaults" ? "o" : name == "-d26" ? "*" : "x" }
function put(n, speed_up, m,   y, key, shown) {
  y = int(speed_up * 2 + 0.5)
  if (y > top) top = y
  if (n > right) right = n
  key = n SUBSEP y
  # Decided before the assignment: an awk may create grid[key] before it
  # evaluates the right-hand side.
  shown = ((key in grid) && grid[key] != m) ? "#" : m
  grid[key] = shown
}
{
  match($0, /^"[^"]*"/)
  name = substr($0, 2, RLENGTH - 2)
  split(substr($0, RLENGTH + 1), field, " ")
  if (FILENAME == ARGV[1]) put(field[1], field[4], mark(name))
  else put(field[1], field[2], "+")
}
END {
  for (y = top; y >= 0; y--) {
    line = y % 2 ? "      |" : sprintf("%5d |", y / 2)
    for (n = 1; n <= right; n++) {
      key = n SUBSEP y
      line = line sprintf("%3s", key in grid ? grid[key] : (y == 2 * n ? "." : ""))
    }
    print line
  }
  line = "      +"
  for (n = 1; n <= right; n++) line = line "---"
  print line
  line = "       "
  for (n = 1; n <= right; n++) line = line sprintf("%3d", n)
  print line "  processors"
  print "o: 256 MiB mix, default settings; *: the mix at -d26; x: 32 MiB x86 image, default settings"
}
