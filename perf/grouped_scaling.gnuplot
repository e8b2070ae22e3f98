# Draws the speed-up of `korvane e -mt0` over the one-stream coding against the
# number of processors, one line per row of the series file perf/grouped_gate_cli
# writes, and the targets from its targets file:
#   gnuplot -e "series='FILE'; targets='FILE'; output='PNG'" perf/grouped_scaling.gnuplot
# Each point is the median of the rounds' wall-time ratios, the bar their smallest
# and largest; the crosses, titled as targets in the key, are the least speed-up
# each row must reach (on one processor: the most time it may take, as a speed-up
# below 1).
set terminal pngcairo size 900,560 font ",11"
set output output
set title "korvane e -mt0 on N processors against the one-stream coding on one"
set xlabel "processors (threads)"
set ylabel "speed-up over the one-stream coding"
set key top left
set grid
set xrange [0:16]
set yrange [0:16]
set xtics 1
row(name) = strcol(1) eq name
plot x title "linear" with lines dashtype 2 linecolor rgb "gray", \
     series using 2:(row("defaults") ? $5 : 1/0):6:7 title "256 MiB mix, default settings" \
       with yerrorlines linecolor rgb "blue" pointtype 7, \
     series using 2:(row("-d26") ? $5 : 1/0):6:7 title "256 MiB mix, -d26" \
       with yerrorlines linecolor rgb "red" pointtype 5, \
     series using 2:(row("x86 defaults") ? $5 : 1/0):6:7 title "32 MiB x86 image, default settings" \
       with yerrorlines linecolor rgb "dark-green" pointtype 9, \
     targets using 2:(row("defaults") ? $3 : 1/0) title "target (least speed-up), default settings" \
       with points linecolor rgb "blue" pointtype 2 pointsize 2, \
     targets using 2:(row("-d26") ? $3 : 1/0) title "target (least speed-up), -d26" \
       with points linecolor rgb "red" pointtype 2 pointsize 2, \
     targets using 2:(row("x86 defaults") ? $3 : 1/0) title "target (least speed-up), x86 image" \
       with points linecolor rgb "dark-green" pointtype 2 pointsize 2
