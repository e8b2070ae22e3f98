# Draws the speed-up of the grouped coding over the one-stream coding against the
# number of processors, from the series file perf/grouped_gate writes:
#   gnuplot -e "series='FILE'; output='PNG'" perf/grouped_scaling.gnuplot
# Each point is the median of the rounds, the bar its smallest and largest round.
set terminal pngcairo size 900,560 font ",11"
set output output
set title "korvane e: grouped coding on N processors, 256 MiB mix, default settings"
set xlabel "processors (threads)"
set ylabel "speed-up over the one-stream coding"
set key top left
set grid
set xrange [0:16]
set yrange [0:*]
set xtics 1
row(name) = strcol(1) eq name
plot x title "linear" with lines dashtype 2 linecolor rgb "gray", \
     series using 2:(row("scaling default") ? $5 : 1/0):6:7 title "measured (median, range)" \
       with yerrorlines linecolor rgb "blue" pointtype 7
