# Bar chart of the headless speeds written by whole_runs.sh (whole_runs.dat):
#   gnuplot -e "dat='whole_runs.dat'; out='bench/headless.png'" bench/plot.gnuplot
set terminal pngcairo size 640,360
set output out
set style fill solid 0.7
set boxwidth 0.6
set ylabel "virtual s per wall s"
set yrange [0:*]
set title "Whole intro headless"
set arrow from graph 0, first 200 to graph 1, first 200 nohead dt 2
set label "goal 200x" at graph 0.02, first 208
plot dat using 0:2:xtic(1) with boxes notitle
