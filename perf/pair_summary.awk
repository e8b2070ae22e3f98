# Reads "a b" lines, one pair of times each; prints the median of a, the median of
# b, and the median, smallest and largest of the pair-by-pair ratios a / b, with
# the times divided by `unit` (default 1):  awk -v unit=1e9 -f perf/pair_summary.awk
function median(v, n,   i, j, t, s) {
  for (i = 1; i <= n; i++) s[i] = v[i]
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
  return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
}
{ a[NR] = $1; b[NR] = $2; r[NR] = $1 / $2 }
END {
  if (unit == "") unit = 1
  lo = r[1]; hi = r[1]
  for (i = 1; i <= NR; i++) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
  printf "%.4f %.4f %.3f %.3f %.3f\n", median(a, NR) / unit, median(b, NR) / unit, median(r, NR), lo, hi
}
