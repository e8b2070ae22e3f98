# Draws the speed-up of the grouped coding over the one-stream coding against the
# number of processors, one line per row of the series file perf/grouped_gate
# writes (rows with a single thread count are left out):
#   gnuplot -e "series='FILE'; output='PNG'" perf/grouped_scaling.gnuplot
# Each point is the median of the rounds, the bar its smallest and largest round;
# the crosses are the least speed-up each row must reach.
set terminal pngcairo size 900,560 font ",11"
set output output
set title "korvane e on N processors: the grouped coding against the one-stream coding"
set xlabel "processors (threads)"
set ylabel "speed-up over the one-stream coding"
set key top left
set grid
set xrange [0:16]
set yrange [0:12]
set xtics 1
row(name) = strcol(1) eq name
$default_targets << EOD
1 0.769
2 1.6
4 3.0
8 4.5
EOD
$d26_targets << EOD
1 0.769
2 1.0
4 1.5
8 2.5
EOD
$x86_targets << EOD
4 2.0
EOD
plot x title "linear" with lines dashtype 2 linecolor rgb "gray", \
     series using 2:(row("scaling default") ? $5 : 1/0):6:7 title "256 MiB mix, default settings, 1-15" \
       with yerrorlines linecolor rgb "black" pointtype 7, \
     series using 2:(row("mix default") ? $5 : 1/0):6:7 title "256 MiB mix, default settings" \
       with yerrorlines linecolor rgb "blue" pointtype 7, \
     series using 2:(row("mix -d26") ? $5 : 1/0):6:7 title "256 MiB mix, -d26" \
       with yerrorlines linecolor rgb "red" pointtype 5, \
     series using 2:(row("x86 default") ? $5 : 1/0):6:7 title "32 MiB x86 image, default settings" \
       with yerrorlines linecolor rgb "dark-green" pointtype 9, \
     $default_targets using 1:2 title "least speed-up, default settings" with points linecolor rgb "blue" \
       pointtype 2 pointsize 2, \
     $d26_targets using 1:2 title "least speed-up, -d26" with points linecolor rgb "red" pointtype 2 pointsize 2, \
     $x86_targets using 1:2 title "least speed-up, x86 image" with points linecolor rgb "dark-green" \
       pointtype 2 pointsize 2
