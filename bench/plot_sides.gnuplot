# Before and after, side by side (a file of lines "run before after"):
#   gnuplot -e "dat='bench/round4.dat'; out='bench/headless-round4.png'" bench/plot_sides.gnuplot
set terminal pngcairo size 640,360
set output out
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.7
set ylabel "virtual s per wall s"
set yrange [0:300]
set title "Whole intro headless, before and after (dashed: the 200x goal)"
set key top right
set arrow from graph 0, first 200 to graph 1, first 200 nohead dt 2
plot dat using 2:xtic(1) title "before", '' using 3 title "after"
