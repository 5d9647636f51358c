# Before and after, side by side (a file of lines "run before after"):
#   gnuplot -e "dat='bench/round4.dat'; out='bench/headless-round4.png'" bench/plot_sides.gnuplot
# Optional: ylab, ymax, ttl, and goal / goal2 (dashed lines).
if (!exists("ylab")) ylab = "virtual s per wall s"
if (!exists("ymax")) ymax = 300
if (!exists("ttl")) ttl = "Whole intro headless, before and after (dashed: the 200x goal)"
if (!exists("goal")) goal = 200
set terminal pngcairo size 640,360
set output out
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.7
set ylabel ylab
set yrange [0:ymax]
set title ttl
set key top right
set arrow from graph 0, first goal to graph 1, first goal nohead dt 2
if (exists("goal2")) set arrow from graph 0, first goal2 to graph 1, first goal2 nohead dt 3
plot dat using 2:xtic(1) title "before", '' using 3 title "after"
