"""Trains all five networks from scratch with fixed seeds, exports them into models/ and measures
them with our runtime on held-out seeds.

  train_all.py [--only irisbox|seg|cascade ...] [--no-export] [--eval-only] [--wide] [--stress]

Checkpoints go to training/checkpoints/ (a rerun resumes from them), rendered data to
training/data/; delete both to start over. Training uses 4 threads per network; the three parts
may run as separate processes (--only) at the same time.

The iris box network gets a second, lower-rate run from its trained weights on a further set
(--irisbox-refine-steps); the segmentation network can get one too (--seg-refine-steps), which
the committed one did not: a 3000-step run moved its iris IoU from 0.870 to 0.871 and lowered
the share of pupil glints inside the iris class from 98.1 % to 97.7 %. The committed blobs came from runs that were resumed from their checkpoints while the recipe
grew (the same data, seeds and losses as here, with warm restarts of the learning rate), so a run
from scratch reproduces their quality, not their bytes.

--wide fine-tunes the installed networks (read back by blob_loader) instead, on the standard
training data joined by the widened varieties of synth (eye_data.WIDE_EYES,
train_cascade.WIDE_FRAMES), from checkpoints <name>_wide; --stress measures on the held-out
stress set of every variety as well. The installed cascade and iris box network came from a
first run trained as above and then such a fine-tuning run (the iris box run's first 200 steps
were taken in a run planned for 2500 steps, then resumed with 1500):
  train_cascade.py --finetune    (the same as train_all.py --wide --only cascade
                                   --cascade-steps 2000 2000 3000)
  train_all.py --wide --stress --only irisbox --irisbox-steps 1500
Both were then fine-tuned once more from those installed weights, with more data of the varieties
they were still weakest on (train_cascade.WEAK_FRAMES, eye_data.WEAK_EYES)
(all on 3 cores shared by the two jobs, about 31 + 15 min for the cascade, 17 + 13 min for the
iris box network):
  train_cascade.py --finetune-weak        P, R, O 1500, 1500, 2500 steps from the installed
                                           weights, checkpoints <name>_weak
  train_cascade.py --refine-weak-onet     O 1500 more steps at a lower rate with more weight on
                                           the box regression, checkpoint onet_weak2
  export.py --checkpoints DIR --suffix _weak pnet rnet; export.py ... --suffix _weak2 onet
  mine_irisbox.py                         the installed network's hard samples of that data
  train_irisbox.py --finetune-hard CHECKPOINTS/irisbox_hard.npz --steps 900
  export.py --checkpoints DIR --suffix _hard --out DIR/hard RFB_Final_onnx
  mine_irisbox.py --models DIR/hard --out CHECKPOINTS/irisbox_hard2.npz
  train_irisbox.py --finetune-hard CHECKPOINTS/irisbox_hard2.npz --start DIR/hard --suffix _hard2
                   --lr 2e-4 --steps 600
  export.py --checkpoints DIR --suffix _hard2 RFB_Final_onnx
and then O and the iris box network once more from those weights, on the same data, which is
what the R and O round below started from (the two jobs on 3 cores, about 10 + 9 min for O,
1 + 10 min for the iris box network):
  train_cascade.py --refine-weak-onet --onet-from onet_weak2 --onet-suffix _weak3 --lr 2e-4
                   --reg-weight 8 --steps 0 0 1200
  train_cascade.py --refine-weak-onet --onet-from onet_weak3 --onet-suffix _weak4 --lr 1e-4
                   --reg-weight 8 --mined-share 0.6 --steps 0 0 1500
  export.py --checkpoints DIR --suffix _weak4 onet
  mine_irisbox.py --out CHECKPOINTS/irisbox_hard3.npz
  train_irisbox.py --finetune-hard CHECKPOINTS/irisbox_hard3.npz --suffix _hard3 --lr 2e-4 --steps 500
  export.py --checkpoints DIR --suffix _hard3 RFB_Final_onnx
A further iris box round from that one (mined again, 400 steps at 1e-4) put a traced pupil of
the engine's golden test 17 pixels off and was not installed.
The iris box network installed before the one below went on from _hard3. Most of that one's misses were small
irises centred in the image, between the anchors' centres: they had one positive anchor among
four about as close, the other three taught background, and scored just under the threshold.
The round teaches every anchor nearly as close as the best one (--near), holds the boxes of the
anchors the starting network already scores as iris (--keep-weight, for the engine's later
steps) and adds eye_data.FOCUS_EYES. Its weights at step 200 (copied aside) then got a short
run at a low rate with more of the images without an iris that its step-400 weights scored high
(about 5 + 7 + 4 + 3 min on 2 cores); after all 600 steps the network put a box on three images
without an iris, and the same short run from there cleared them but left 17 of the golden
test's 20 circles within their limits:
  mine_irisbox.py --focus --out CHECKPOINTS/irisbox_hard4.npz
  train_irisbox.py --finetune-hard CHECKPOINTS/irisbox_hard4.npz --focus --suffix _near --lr 2e-4
                   --steps 600 --keep-weight 2 --near 0.8 --hard-share 0.3   (step 200: _n200)
  export.py --checkpoints DIR --suffix _n200 --out DIR/n200 RFB_Final_onnx
  mine_irisbox.py --focus --models DIR/n400 --out CHECKPOINTS/irisbox_hard5.npz   (step 400)
  train_irisbox.py --finetune-hard CHECKPOINTS/irisbox_hard5.npz --focus --start DIR/n200
                   --suffix _n200neg --lr 5e-5 --steps 100 --keep-weight 2 --near 0.8
                   --hard-neg-share 0.12
  export.py --checkpoints DIR --suffix _n200neg RFB_Final_onnx
Boxes found on held-out open eyes whose iris is wholly inside (IoU >= 0.5), before -> after:
standard 99.81 -> 100, small-iris 97.65 -> 100, eyebrow 99.67 -> 100, makeup 98.96 -> 100,
low-contrast 98.61 -> 100, soft 99.59 -> 100, off-centre 98.69 -> 100, large-iris-lid 100 -> 100,
small-pupil 99.41 -> 100, glasses 98.79 -> 99.20, bright-face 98.44 -> 100, wide 97.35 -> 99.12;
no box on any image without an iris, before or after. The engine on the 2000 held-out usable
eyes (tolvane-eval, README): templates 1947 -> 1948, FNMR at 0.6 6.81 % -> 5.93 %, FMR at 0.6
4.81e-5 -> 5.87e-5 (91 -> 111 of 1.9 million impostor pairs), FNMR at FMR 1e-4 6.49 % -> 5.69 %,
EER 4.46 % -> 3.93 %.
The iris box network installed now is the mean of that one and two runs from it, averaged as
exported (average_checkpoints.py --exported), on that data joined by eye_data.GLASSES_WIDE_EYES, a
block each of glasses and of the wide mix. Of the nine irises the one before missed on those two
sets, four were irises of 60 to 92 pixels inside a lens rim given a box the size of the rim, four
were more than half under the lids and one was a large iris under a bright lens reflection. Of
the 854 irises mined, 800 were cut by the border, so both runs draw the 54 wholly inside the
image as a share of their own (--hard-inside-share). Found on the glasses and wide sets, all
from the one before unless said, with --keep-weight and --near as below (99.20 and 99.12 %
before), not installed: 400 steps at 1e-4 (--hard-share 0.3, --hard-neg-share 0.08: 99.40 /
99.12 % at steps 200, 300 and 400); 600 steps at 2e-4 (--hard-share 0.4: 99.60 / 99.12 % at
steps 200, 300 and 600, 99.40 / 99.12 % at step 400, a box on an image without an iris of the
wide set from step 400 on); the first run below alone (at step 300 99.80 / 99.65 %, but a
small-pupil iris of 177 pixels given a box of less than half its size and 18 of the golden
test's 20 circles within their limits; at steps 200, 400 and 500 a box on an image without an
iris; the mean of its weights at those four steps 100 / 99.47 %, with such a box and that
iris lost as well), 100 steps at 5e-5 from its step-200 weights with the images without an iris
those scored high (--hard-neg-share 0.12; 99.60 / 99.65 %, that small-pupil iris lost, 16
circles), the second run alone (100 / 99.47 %, a box on an image without an iris, 17 circles),
and other means with the one before: with the first run's step 300 once (99.60 / 99.12 %) or
twice (99.60 / 99.47 %, the small-pupil iris lost), with the second run once or twice
(99.40 / 99.12 %), with the short run (99.60 / 99.12 %), with both runs and the short run
(99.80 / 99.47 %, the small-pupil iris lost; with the one before twice 99.60 / 99.12 %), with the
first run's step 300 and the second's step 200, or the first's end and the second (99.60 /
99.12 %). A third run (400 steps, --keep-weight 4 --hard-share 0.2 --hard-inside-share 0.2
--hard-neg-share 0.1, _gw5, about 14 min beside the measuring) alone found 100 / 99.47 % but
lost the small-pupil iris; the mean of the one before, the first run's step 300 and it found
99.60 / 99.47 %, with the second run as well 99.80 / 99.47 % (small-pupil and standard as
before), both with 19 golden circles but the pupil beyond them 16.3 pixels off, and the latter's
engine figures (FNMR at 0.6 6.43 %, EER 4.31 %) were above those of the mean installed; the
mean of the one before, the second run and it 99.60 / 99.12 %. Installed (about 1 + 3 + 12 + 5
min on 3 cores, rendering, mining and the two runs; the first run shared them with the
measuring):
  mine_irisbox.py --focus --glasses-wide --jobs 3 --out CHECKPOINTS/irisbox_hard6.npz
  train_irisbox.py --finetune-hard CHECKPOINTS/irisbox_hard6.npz --focus --glasses-wide --suffix _gw3
                   --lr 2e-4 --steps 500 --keep-weight 2 --near 0.8 --hard-share 0.25
                   --hard-inside-share 0.15 --hard-neg-share 0.08   (step 300 copied aside: _gw3s300)
  train_irisbox.py (the same) --suffix _gw4 --steps 300 --keep-weight 4 --hard-neg-share 0.1
  export.py --checkpoints DIR --suffix _gw3s300 --out DIR/gw3s300 RFB_Final_onnx   (and _gw4, DIR/gw4)
  average_checkpoints.py --checkpoints DIR --out RFB_Final_onnx_gwmean --network RFB_Final_onnx
                         --exported models DIR/gw3s300 DIR/gw4
  export.py --checkpoints DIR --suffix _gwmean RFB_Final_onnx
Found, before -> after: standard, small-iris, eyebrow, makeup, low-contrast, soft, off-centre,
large-iris-lid, small-pupil and bright-face 100 -> 100, glasses 99.20 -> 99.60 (4 -> 2 of 497),
wide 99.12 -> 99.29 (5 -> 4 of 565); no box on any image without an iris, before or after. The
golden test passes as it is, 19 of its 20 circles within their limits before and after (the
worst iris among them 5.5 -> 5.9 pixels, the pupil beyond them 15.8 -> 14.4 pixels off, the
highest impostor score 0.5662 -> 0.5685, the lowest genuine one 0.5384 -> 0.5487). The engine
on the 2000 held-out usable eyes: templates 1948 -> 1954, FTE 2.60 % -> 2.30 %, FNMR at 0.6 5.93 % -> 6.34 %,
FMR at 0.6 5.18e-5 -> 4.52e-5 (98 -> 86 pairs), FNMR at FMR 1e-4 5.61 % -> 5.97 %, EER
3.93 % -> 4.14 %; resampling the 200 subjects (300 times, both networks on the same draws) gives
the change of FNMR at 0.6 a spread of 0.59 points (95 % of draws between -0.77 and +1.48) and
that of the EER 0.49 points, so neither rise is beyond the noise.
The iris box network installed now is the mean of that one and two runs from it in the same way,
averaged as exported, on the same data mined again from it (802 hard irises, 40 hard images
without an iris; about 8 min of mining in 6 processes, then 4 and 2 min for the runs side by
side on 5 threads each). Alone, each run
found 563 of the 565 wide irises but lost a small-pupil iris, and the second put a box on a
glasses image without an iris; the mean of the one before and the second run alone found 562:
  mine_irisbox.py --focus --glasses-wide --jobs 6 --out CHECKPOINTS/irisbox_hard6.npz
  train_irisbox.py --finetune-hard CHECKPOINTS/irisbox_hard6.npz --focus --glasses-wide --suffix _gw6
                   --lr 1e-4 --steps 600 --keep-weight 4 --near 0.8 --hard-share 0.3
                   --hard-inside-share 0.2 --hard-neg-share 0.1
  train_irisbox.py (the same) --suffix _gw7 --lr 2e-4 --steps 300 --keep-weight 2
                   --hard-share 0.25 --hard-inside-share 0.25 --hard-neg-share 0.08
  export.py --checkpoints DIR --suffix _gw6 --out DIR/gw6 RFB_Final_onnx   (and _gw7, DIR/gw7)
  average_checkpoints.py --checkpoints DIR --out RFB_Final_onnx_ib67 --network RFB_Final_onnx
                         --exported models DIR/gw6 DIR/gw7
  export.py --checkpoints DIR --suffix _ib67 RFB_Final_onnx
Found, before -> after: glasses 99.60 -> 99.80 % (2 -> 1 missed of 497), wide 99.29 -> 99.65 %
(4 -> 2 of 565), every other set 100 -> 100 %; no box on any image without an iris, before or
after. The golden test passes as it is (19 of its 20 circles within their limits, the worst iris
5.92 pixels and the pupil beyond them 14.44 pixels off before and after, the highest impostor
score 0.5685 -> 0.5673, the lowest genuine one 0.5487 -> 0.5487). The engine on the 2000
held-out usable eyes: templates 1954 -> 1960, FTE 2.30 % -> 2.00 %, FNMR at 0.6 6.34 % -> 6.40 %,
FMR at 0.6 4.52e-5 -> 4.96e-5 (86 -> 95 pairs), FNMR at FMR 1e-4 5.97 % -> 6.12 %, EER
4.14 % -> 4.22 %; resampling the 200 subjects (300 draws, both networks on the same draws) gives
the change of FNMR at 0.6 a spread of 0.51 points (95 % of draws between -1.01 and +1.10) and
that of the EER 0.41 points (-0.70 to +0.97), so neither rise is beyond the noise.
The cascade's R and O installed now went on from those weights: R on the installed P's
proposals moved by up to a quarter of their side across and a tenth down
(train_cascade.ShiftedProposals, 60 % of every batch), with the regression weighted 4 times as
much as before and the error of the box centre on top (train_cascade.centre_loss, across counted twice),
on the finetune_weak() frames joined by train_cascade.CENTRE_FRAMES; then O on that R's
proposals as they are, with the same centre term (about 10 + 10 min on 3 cores). O on the new R's
proposals moved as well (--shift 0.2 0.07, 1200 or 1000 steps) lost 7 to 8 off-centre frames of
200 and was not installed:
  train_cascade.py --refine-centres rnet --steps 0 1200 0 --lr 3e-4 --reg-weight 2 --centre-weight 2
                   --shift 0.25 0.1 --mined-share 0.6 --suffix _centre
  export.py --checkpoints DIR --suffix _centre --out DIR/r1 rnet   (with the installed pnet, onet)
  train_cascade.py --refine-centres onet --proposals-from DIR/r1 --steps 0 0 600 --lr 2e-4
                   --reg-weight 8 --centre-weight 2 --shift 0 0 --mined-share 0.3 --suffix _centre3
  export.py --checkpoints DIR --suffix _centre rnet; export.py ... --suffix _centre3 onet
Both eyes within 15 pixels on 200 held-out frames of open eyes per variety (tolvane-eyedetect-eval,
standard 300 and 100 empty frames), before -> after: standard 99.67 -> 99.67, bright-face
93.5 -> 95.5, glasses 93.0 -> 96.0, tilt 99.0 -> 100, hair 98.0 -> 98.0, off-centre 95.5 -> 96.0,
soft 99.5 -> 99.5, eyebrow 100 -> 99.5, makeup 99.5 -> 99.5, low-contrast 99.5 -> 99.5, wide
93.0 -> 93.0; no box that is not an eye and none on an empty frame, before or after.
The O installed now went on from that one. The crops it learns on were first checked against
the detector's: our resize and cv2's differ by at most one grey level on about 0.5 % of the
detection image's pixels, the crop and squaring code is the detector's own (cascade.py), and the
target is the iris centre the evaluation measures, so nothing was to be fixed there. It learned on
the same frames joined by train_cascade.MISSED_FRAMES and on the installed P's and R's proposals as
they are, at half the rate for twice as long, then from those weights (exported into models/, which
refine_centres starts from) once more at half that rate (about 23 + 8 min on 2 cores). A P
fine-tuned towards the 24 training eyes it proposed nothing on (train_cascade.refine_proposals)
found 5 more wide frames but lost 1 or 2 frames of bright-face, glasses, tilt and low-contrast with
the R and O installed before, and 3 glasses frames with the first of the two O runs or one learned
on its proposals; an R refined once more on those frames (--refine-centres rnet --missed-frames
--steps 0 1200 0 --lr 2e-4 --reg-weight 2 --centre-weight 2 --shift 0.25 0.1 --mined-share 0.6) put
a box off the eyes on a wide frame, with that O and with one learned on its proposals; neither was
installed, nor a second O run with the centre weighted 4 (96.5 % of bright-face frames, but one
frame less of hair and of tilt than before):
  train_cascade.py --refine-centres onet --missed-frames --steps 0 0 1200 --lr 1e-4 --reg-weight 8
                   --centre-weight 2 --shift 0 0 --mined-share 0.5 --suffix _missed
  export.py --checkpoints DIR --suffix _missed onet
  train_cascade.py --refine-centres onet --missed-frames --steps 0 0 400 --lr 5e-5 --reg-weight 8
                   --centre-weight 2 --shift 0 0 --mined-share 0.5 --suffix _missed4
  export.py --checkpoints DIR --suffix _missed4 onet
  train_cascade.py --refine-proposals --steps 1500 0 0 --lr 3e-4 --hard-share 0.25 --suffix _missed
                   (the P that was not installed)
Both eyes within 15 pixels on the same frames, before -> after: standard 99.67 -> 99.67,
bright-face 95.5 -> 96.0, glasses 96.0 -> 97.5, tilt 100 -> 99.5, hair 98.0 -> 98.0, off-centre
96.0 -> 96.5, soft 99.5 -> 99.5, eyebrow 99.5 -> 99.5, makeup 99.5 -> 100, low-contrast
99.5 -> 99.5, wide 93.0 -> 95.5; no box that is not an eye and none on an empty frame, before or
after.
The next O went on from that one in the same way (1200 steps at 1e-4) on those frames
joined by train_cascade.MORE_MISSED_FRAMES, as many again of the same varieties in the blocks
after them (about 24 min on 2 cores). The 33 eyes the one before left beyond 15 pixels on
wide, bright-face, glasses, hair and off-centre frames all had a first-stage proposal; R or O
dropped 2, and of the others O's centre was off mostly across (27 of 31, mostly 15 to 27 pixels,
a pixel and a half of the detection image), 24 of them behind an R box already beyond 15; on
the off-centre frames every such eye was one whose square the image cuts, with O's centre moved
towards the middle of the image. Not installed, all on the same frames: the same run with such a
cut side learned 0.03 of the eye's side beyond the border (--border-margin 0.03,
train_cascade.fitted), which left those off-centre eyes where they were and found 3 wide frames
fewer than the run installed on the first block of frames below; 400 further steps at 5e-5
(--start-from) from the run installed (3 wide frames fewer on the first block), from the
margin's run or from the run installed with the margin (up to 2 more hair and off-centre frames,
but 1 to 4 wide frames fewer than the O before on either block); and the mean of the two
1200-step runs' weights (average_checkpoints.py), within a frame of the run installed on every
set. Installed:
  train_cascade.py --refine-centres onet --missed-frames --more-missed-frames --steps 0 0 1200
                   --lr 1e-4 --reg-weight 8 --centre-weight 2 --shift 0 0 --mined-share 0.5
                   --suffix _more
  export.py --checkpoints DIR --suffix _more onet
Both eyes within 15 pixels on the same frames, before -> after: standard 99.67 -> 99.67,
bright-face 96.0 -> 96.0, glasses 97.5 -> 97.5, tilt 99.5 -> 100, hair 98.0 -> 97.5, off-centre
96.5 -> 96.0, soft 99.5 -> 99.5, eyebrow 99.5 -> 99.5, makeup 100 -> 100, low-contrast
99.5 -> 99.5, wide 95.5 -> 97.0; on a second block of held-out frames (tolvane-eyedetect-eval
--seed 95000000 --first-person 80000, as many frames) standard 99.67 -> 99.67, bright-face
94.5 -> 97.0, glasses 95.5 -> 97.0, tilt 99.5 -> 99.5, hair 97.5 -> 97.5, off-centre
95.5 -> 95.0, soft, eyebrow, low-contrast 99.5 -> 99.5, makeup 100 -> 100, wide 93.5 -> 93.0.
Both eye images held the whole iris in as many frames as before on every set of both blocks. No
box on an empty frame, before or after; one box not on an eye on one wide frame of the second
block, before and after.
The O installed now is the mean of the weights of two runs from that one (average_checkpoints.py),
both on those frames joined by train_cascade.EXTRA_MISSED_FRAMES, a third block of as many frames
of the same varieties after those of MORE_MISSED_FRAMES: 1200 and 1800 steps at 1e-4 (about
11 + 14 min on 3 cores). The two runs lost frames on different sets, so their mean was screened as
well. Not installed, on the first block's wide, bright-face, glasses, hair and off-centre frames:
the 1200-step run alone (1 bright-face and 1 hair frame more, 2 wide frames fewer; on the second
block 4 frames more of those sets), the 1800-step run alone (2 bright-face and 2 hair frames more,
3 glasses frames fewer) and 400 further steps at 5e-5 from the 1200-step run (3 wide frames fewer,
about 6 min):
  train_cascade.py --refine-centres onet --missed-frames --more-missed-frames --extra-missed-frames
                   --steps 0 0 1200 --lr 1e-4 --reg-weight 8 --centre-weight 2 --shift 0 0
                   --mined-share 0.5 --suffix _extra
  train_cascade.py (the same) --steps 0 0 1800 --suffix _extra18
  train_cascade.py (the same) --start-from onet_extra --steps 0 0 400 --lr 5e-5 --suffix _extra4
                   (not installed)
  average_checkpoints.py --checkpoints DIR --out onet_extramean onet_extra onet_extra18
  export.py --checkpoints DIR --suffix _extramean onet
Both eyes within 15 pixels on the same frames, before -> after: standard 99.67 -> 99.67,
bright-face 96.0 -> 97.0, glasses 97.5 -> 97.5, tilt 100 -> 100, hair 97.5 -> 98.0, off-centre
96.0 -> 96.0, soft 99.5 -> 100, eyebrow 99.5 -> 100, makeup 100 -> 100, low-contrast
99.5 -> 99.5, wide 97.0 -> 96.5; on the second block standard 99.67 -> 99.67, bright-face
97.0 -> 97.0, glasses 97.0 -> 97.5, tilt 99.5 -> 99.5, hair 97.5 -> 98.5, off-centre
95.0 -> 96.0, soft 99.5 -> 100, eyebrow 99.5 -> 100, makeup 100 -> 99.5, low-contrast
99.5 -> 99.5, wide 93.0 -> 93.5. Both eye images held the whole iris in as many frames as before
on every set of both blocks. No box on an empty frame, before or after; the box not on an eye on
a wide frame of the second block is gone.
An R round beside that O round was not installed. R went on from the installed weights on the frames
of the O before (MISSED_FRAMES and MORE_MISSED_FRAMES with the rest, 16800 frames, 38707 proposals
of the installed P) as the R before was refined, at a lower rate (about 7 min on 3 cores). With the
O before, it found 8 and 4 more frames of wide, bright-face, glasses, hair and off-centre on the two
blocks, but lost one of the second block's 300 standard frames (99.67 % -> 99.33 %), as it did with
an O learned on its proposals and with the O of that round. The mean of it and the R before,
averaged as exported with the batch norms folded (average_checkpoints.py --exported), kept every
standard frame, but found only 2 and 1 more of those frames with the O before, fewer than that O,
and with that O it lost 2 glasses and 2 wide frames of the first block against the networks before.
An O learned on the mean's proposals lost 2 wide frames of the second block. The runs:
  train_cascade.py --refine-centres rnet --missed-frames --more-missed-frames --steps 0 1200 0
                   --lr 2e-4 --reg-weight 2 --centre-weight 2 --shift 0.25 0.1 --mined-share 0.6
                   --suffix _rmore
  export.py --checkpoints DIR --suffix _rmore --out DIR/rmore rnet   (with the installed pnet, onet)
  average_checkpoints.py --checkpoints DIR --out rnet_rmix --network rnet --exported models DIR/rmore
  train_cascade.py --refine-centres onet --proposals-from DIR/rmore --missed-frames
                   --more-missed-frames --steps 0 0 1200 --lr 1e-4 --reg-weight 8 --centre-weight 2
                   --shift 0 0 --mined-share 0.5 --suffix _rmore_o   (and from the mean's export)
The O installed now is the mean of two runs from the third block's O as that round ran them, on
those frames joined by train_cascade.FOURTH_MISSED_FRAMES, a fourth block of as many frames of the
same varieties after those of EXTRA_MISSED_FRAMES (22800 frames, 39391 proposals of the installed P
and R): 1200 and 1800 steps at 1e-4 side by side on 2 threads each (about 15 + 20 min, the first 5
of them the proposals). The runs alone were not screened, their mean passed at once:
  train_cascade.py --refine-centres onet --missed-frames --more-missed-frames --extra-missed-frames
                   --fourth-missed-frames --steps 0 0 1200 --lr 1e-4 --reg-weight 8
                   --centre-weight 2 --shift 0 0 --mined-share 0.5 --suffix _fourth
  train_cascade.py (the same) --steps 0 0 1800 --suffix _fourth18
  average_checkpoints.py --checkpoints DIR --out onet_fourthmean onet_fourth onet_fourth18
  export.py --checkpoints DIR --suffix _fourthmean onet
Both eyes within 15 pixels on the same frames, before -> after: standard 99.67 -> 99.67,
bright-face 97.0 -> 96.5, glasses 97.5 -> 97.0, tilt 100 -> 100, hair 98.0 -> 99.0, off-centre
96.0 -> 96.5, soft 100 -> 100, eyebrow 100 -> 100, makeup 100 -> 99.5, low-contrast
99.5 -> 99.5, wide 96.5 -> 97.0; on the second block standard 99.67 -> 99.67, bright-face
97.0 -> 97.5, glasses 97.5 -> 97.5, tilt 99.5 -> 99.5, hair 98.5 -> 99.5, off-centre
96.0 -> 96.0, soft 100 -> 100, eyebrow 100 -> 100, makeup 99.5 -> 100, low-contrast
99.5 -> 99.5, wide 93.5 -> 94.0 (2 and 4 frames more of wide, bright-face, off-centre, glasses
and hair). Both eye images held the whole iris in as many frames as before on every set of both
blocks, and on one hair frame more of the first (99.5 % -> 100 %). No box on an empty frame and
none off an eye, before or after.
A fifth such round was not installed. Two runs from the installed O as the round before ran
them, on those frames joined by train_cascade.FIFTH_MISSED_FRAMES, a fifth block of as many
frames of the same varieties after those of FOURTH_MISSED_FRAMES (25800 frames, 45466 proposals
of the installed P and R): 1200 and 1800 steps side by side on 2 threads each (about 17 + 23 min,
the first 5 of them the proposals), their weights kept every 300 steps (--keep-every); then a
third run of 1500 steps (about 22 min). The mean of the first two found as many of the first block's wide,
bright-face, off-centre, glasses and hair frames as the O installed (972 of 1000) and 2 more of
the second block's (969 -> 971), so the weak sets did not gain on both blocks:
  train_cascade.py --refine-centres onet --missed-frames --more-missed-frames --extra-missed-frames
                   --fourth-missed-frames --fifth-missed-frames --steps 0 0 1200 --lr 1e-4
                   --reg-weight 8 --centre-weight 2 --shift 0 0 --mined-share 0.5 --suffix _fifth
                   --keep-every 300
  train_cascade.py (the same) --steps 0 0 1800 --suffix _fifth18; (the same) --steps 0 0 1500
                   --suffix _fifth15
  average_checkpoints.py --checkpoints DIR --out onet_fifthmean onet_fifth onet_fifth18
Both eyes within 15 pixels on the same frames, installed -> that mean: standard 99.67 -> 99.67,
bright-face 96.5 -> 96.5, glasses 97.0 -> 97.5, tilt 100 -> 100, hair 99.0 -> 99.0, off-centre
96.5 -> 96.5, soft, eyebrow 100 -> 100, makeup 99.5 -> 99.5, low-contrast 99.5 -> 99.5, wide
97.0 -> 96.5; on the second block standard 99.67 -> 99.67, bright-face 97.5 -> 97.5, glasses
97.5 -> 98.0, tilt 99.5 -> 99.5, hair 99.5 -> 99.5, off-centre 96.0 -> 96.0, soft, eyebrow,
makeup 100 -> 100, low-contrast 99.5 -> 99.5, wide 94.0 -> 94.5. Both eye images held the whole
iris in as many frames as before on every set of both blocks; no box on an empty frame and none
off an eye. Of those five sets, frames of 1000 on the two blocks: the 1200-step run alone 968 and
970, the 1500-step run alone 972 and 970, the 1800-step run alone 970 and 971; the mean of the two
runs' weights at their last two kept points (onet_fifth_s900, onet_fifth, onet_fifth18_s1500,
onet_fifth18) and the mean of all three runs found as many frames of each of those sets as the
mean of the two.
An R from the installed weights on those 25800 frames (64976 proposals of the installed P), as
the R round beside the third block's O was run, was not installed either (about 15 min on 3
threads). With the installed P and O it found 971 and 968 of the five sets' frames on the two
blocks (972 and 969 before), one of the second block's 300 standard frames fewer (99.67 % ->
99.33 %), and put a box off the eyes on a wide frame of the first block:
  train_cascade.py --refine-centres rnet --missed-frames --more-missed-frames --extra-missed-frames
                   --fourth-missed-frames --fifth-missed-frames --steps 0 1200 0 --lr 2e-4
                   --reg-weight 2 --centre-weight 2 --shift 0.25 0.1 --mined-share 0.6
                   --suffix _rfifth
The O installed now was learned from fresh weights on those 25800 frames and the installed P's
and R's proposals, as the fifth round ran, for 6000 steps at 1e-3 (about 33 min on 4 threads, the
first 4 of them the proposals). On the installed cascade's own training frames of glasses, wide
and bright-face, the O before left both eyes within 15 pixels in about as few frames (96.5 to
99 %) as on held-out ones, so it was not short of frames, and every run from its weights, whatever
the loss, ended within a few frames of it; of the 54 eyes it left beyond 15 pixels on the
held-out wide, bright-face, glasses and off-centre frames, 40 were behind an R box already beyond
15. Not installed, each from the O before on those frames as the fifth round ran (1500 steps at
1e-4 unless said), with the wide, bright-face, glasses, hair and off-centre frames found of 1000
on the two blocks (972 and 969 before): the regression of only the worst half or 30 % of the
positives kept (--reg-hard 0.5: 973 / 970; 0.3: 970 / 968; 0.5 for 1800 steps at 2e-4: 970 / 967),
the part boxes' regression weighted 0.3 or not at all (--part-weight 0.3: 971 / 971; 0: 972 / 971),
the mean of the first and those two (972 / 970), and 1500 steps at 1e-4 from the fresh run
(978 / 977, but one of the second block's 300 standard frames lost); nor an R with the worst half
of its positives' regression kept (--reg-hard 0.5; 967 / 969 with the installed P and O, one
standard frame lost on the second block and a box off the eyes on a wide frame):
  train_cascade.py --refine-centres onet --fresh --missed-frames --more-missed-frames
                   --extra-missed-frames --fourth-missed-frames --fifth-missed-frames --steps 0 0 6000
                   --lr 1e-3 --reg-weight 8 --centre-weight 2 --shift 0 0 --mined-share 0.5
                   --suffix _fresh
  export.py --checkpoints DIR --suffix _fresh onet
Both eyes within 15 pixels on the same frames, before -> after: standard 99.67 -> 100,
bright-face 96.5 -> 98.5, glasses 97.0 -> 98.0, tilt 100 -> 100, hair 99.0 -> 99.0, off-centre
96.5 -> 97.0, soft, eyebrow 100 -> 100, makeup 99.5 -> 99.5, low-contrast 99.5 -> 99.5, wide
97.0 -> 97.5; on the second block standard 99.67 -> 99.67, bright-face 97.5 -> 97.5, glasses
97.5 -> 98.5, tilt 99.5 -> 99.5, hair 99.5 -> 99.5, off-centre 96.0 -> 96.5, soft, eyebrow, makeup
100 -> 100, low-contrast 99.5 -> 100, wide 94.0 -> 95.5 (8 and 6 frames more of the five sets).
The median centre error fell on 18 of the 22 sets (bright-face 4.45 -> 4.00 and 4.48 -> 4.04
pixels). Both eye images held the whole iris in as many frames as before on every set of both
blocks; no box on an empty frame and none off an eye, before or after.
The R installed now was learned from fresh weights as well, on the same 25800 frames and the
installed P's 64976 proposals moved as the R rounds above moved them, for 6000 steps at 2e-3
(about 25 min on 3 threads beside other runs, the first 2 of them the proposals). On the held-out
frames of train_cascade.evaluate's seeds, the share of open eyes with an R box centred within 15
pixels rose from 79.7 to 88.5 % on the wide mix, 83.3 to 95.3 % on bright-face, 73.3 to 92.5 % on
glasses, 91.0 to 98.6 % on hair and 70.8 to 73.0 % off-centre (where the image cuts the square);
the same run at 1e-3 reached 88.2, 94.0, 88.9, 97.0 and 73.2 % and, with the installed P and O,
978 / 975 of the five sets' 1000 frames on the two blocks, 3 wide frames fewer on the second, and
was not installed:
  train_cascade.py --refine-centres rnet --fresh --missed-frames --more-missed-frames
                   --extra-missed-frames --fourth-missed-frames --fifth-missed-frames --steps 0 6000 0
                   --lr 2e-3 --reg-weight 2 --centre-weight 2 --shift 0.25 0.1 --mined-share 0.6
                   --suffix _rfresh2
  export.py --checkpoints DIR --suffix _rfresh2 rnet
Both eyes within 15 pixels with the installed P and O, before -> after: standard 100 -> 100,
bright-face 98.5 -> 98.5, glasses 98.0 -> 98.0, tilt 100 -> 100, hair 99.0 -> 100, off-centre
97.0 -> 97.5, soft 100 -> 100, eyebrow 100 -> 99.5, makeup 99.5 -> 99.5, low-contrast
99.5 -> 99.0, wide 97.5 -> 97.5; on the second block standard 99.67 -> 100, bright-face
97.5 -> 99.0, glasses 98.5 -> 99.5, tilt 99.5 -> 99.5, hair 99.5 -> 99.0, off-centre
96.5 -> 97.0, soft, eyebrow, makeup, low-contrast 100 -> 100, wide 95.5 -> 94.5 (980 / 975 ->
983 / 978 of the five sets' frames). Both eye images held the whole iris in 2293 -> 2294 and
2289 -> 2290 of the 2300 frames of each block; no box on an empty frame and none off an eye,
before or after.
Not installed: an O learned from fresh weights on that R's proposals (the R exported into
DIR/rfresh2 beside the installed P) as the O above was (6000 steps at 1e-3, resumed once from its
step-1500 weights; about 60 min on 3 and then 8 threads), which with that R found 985 / 977 of
the five sets' frames but 3 and 2 glasses frames fewer on the two blocks (96.5 / 98.5 %); and the
mean of it and the installed O (average_checkpoints.py --exported), which both started from the
same fresh weights: 901 / 882, off-centre 73.0 / 71.0 % and a box off the eyes, so two runs from
fresh weights do not end in one basin:
  train_cascade.py --refine-centres onet --fresh --proposals-from DIR/rfresh2 --missed-frames
                   --more-missed-frames --extra-missed-frames --fourth-missed-frames
                   --fifth-missed-frames --steps 0 0 6000 --lr 1e-3 --reg-weight 8 --centre-weight 2
                   --shift 0 0 --mined-share 0.5 --suffix _r2fresh
The O installed now is the mean of two runs from the O before (the fresh one above) on the
installed R's proposals as they are, which that O had not learned on: one on those 25800 frames
and one on them joined by train_cascade.SIXTH_MISSED_FRAMES, a sixth block of the same
varieties (1500 steps at 1e-4 each; about 4 min on 8 threads, and 17 min beside other runs).
Frames of the five sets found of 1000 on the two blocks: the first run alone 985 / 981, the
second 984 / 981, their mean 986 / 981. Not installed: a third such run at 2e-4 with the sixth
block (1200 steps; 985 / 979) and the mean of all three (985 / 981); an R from the installed one
with the sixth block (1500 steps at 2e-4, as the R rounds above moved the proposals), with that
mean (981 / 982; glasses 97.0 % on the first block) and with an O that went on from that mean on
its proposals for 1200 steps at 1e-4 (984 / 982; glasses 97.5 / 99.0 %, a tilt and a makeup frame
fewer on the first block). That last O went on from an averaged checkpoint (--start-from
onet_mean6), which common.fit used to refuse, taking its step count of 0 for a missing file:
  train_cascade.py --refine-centres onet --missed-frames --more-missed-frames --extra-missed-frames
                   --fourth-missed-frames --fifth-missed-frames --steps 0 0 1500 --lr 1e-4
                   --reg-weight 8 --centre-weight 2 --shift 0 0 --mined-share 0.5 --suffix _ftnewr
  train_cascade.py (the same) --sixth-missed-frames --suffix _six
  average_checkpoints.py --checkpoints DIR --out onet_mean6 onet_ftnewr onet_six
  export.py --checkpoints DIR --suffix _mean6 onet
Both eyes within 15 pixels, before -> after: standard 100 -> 100, bright-face 98.5 -> 99.5,
glasses 98.0 -> 98.5, tilt 100 -> 100, hair 100 -> 100, off-centre 97.5 -> 98.0, soft 100 -> 100,
eyebrow 99.5 -> 99.5, makeup 99.5 -> 99.5, low-contrast 99.0 -> 99.5, wide 97.5 -> 97.0; on the
second block standard 100 -> 100, bright-face 99.0 -> 99.0, glasses 99.5 -> 100, tilt 99.5 -> 99.5,
hair 99.0 -> 99.0, off-centre 97.0 -> 97.0, soft, eyebrow, makeup, low-contrast 100 -> 100, wide
94.5 -> 95.5 (983 / 978 -> 986 / 981 of the five sets' frames). Both eye images held the whole
iris in 2294 and 2290 of the 2300 frames of each block, before and after; no box on an empty
frame and none off an eye, before or after. A further round from that mean as it was made (1500
steps at 1e-4 on the installed P's and R's proposals, one run with the sixth block and one with a
seventh as well, train_cascade.SEVENTH_MISSED_FRAMES, and their mean; about 17 min on 8 threads)
found 985 / 981 of the five sets' frames (bright-face 99.0 % on the first block and glasses
99.5 % on the second, where the mean installed finds 99.5 and 100 %; a wide frame more on the
second block) and was not installed.
Nor was an R round at a lower rate with the sixth block (1200 steps at 1e-4, proposals moved as
before; about 25 min on 7 threads, most of it rendering the frames) with Os from the installed
mean on its proposals, one with the sixth block and one without (1500 steps at 1e-4 each), and
their mean. Frames of the five sets found of 1000 on the two blocks (986 / 981 installed): that R
with the installed O 982 / 981, with the first O 981 / 978, with the second 981 / 979, with their
mean 980 / 979 (glasses 97.0 % on the first block with each O):
  train_cascade.py --refine-centres rnet --missed-frames --more-missed-frames --extra-missed-frames
                   --fourth-missed-frames --fifth-missed-frames --sixth-missed-frames
                   --steps 0 1200 0 --lr 1e-4 --reg-weight 2 --centre-weight 2 --shift 0.25 0.1
                   --mined-share 0.6 --suffix _r7
  train_cascade.py --refine-centres onet --proposals-from DIR/r7 (the same flags as _six)
                   --suffix _o7   (and without --sixth-missed-frames, _o7b)
Nor were two more O runs from the installed mean on the installed P's and R's proposals, one with
the sixth block and one with the seventh as well (the flags of _six; about 10 min on 6 threads
each, side by side), alone (984 / 981 and 985 / 981), the first averaged as exported with the
installed O (984 / 981), or both with it (985 / 982, eyebrow 100 % on the first block, a wide
frame fewer there and one more on the second block: within a frame of the installed O).
Os from the installed mean on its proposals moved a little (--shift 0.06 0.03 and 0.1 0.04, the
flags of _six otherwise; about 8 min on 7 threads each, side by side) found fewer: 983 / 974 and
978 / 970 alone, 984 / 976 averaged as exported with the installed O, and each lost standard
frames (99.67 / 99.33 % alone).
Two eyes of the held-out off-centre frames measured here that the cascade left without a box
were cut by the frame's side, and P had proposed nothing on them. P slides its window over the
image only, so such an eye meets it in windows shifted inwards, while it had learned on crops
centred on the eye and padded beyond the image. Not installed: Ps from the installed one that
learned on crops moved back into the image whole (--inside-windows, RandomCrops) on all seven
blocks, with the eyes the installed P proposes nothing on (71 in the 31800 frames) as a quarter
of every batch or without them (1500 steps at 2e-4; about 5 min on 6 threads each). With the
installed R and O they found 984 / 981 and 985 / 981 of the five sets' frames and wide
97.0 / 96.0 and 98.0 / 96.5 %, but each lost a standard frame on the second block, and
off-centre came to 97.5 / 98.0 and 97.5 / 96.5 % (98.0 / 97.0 % installed). Nor was an R
installed that taught a box as an eye from an overlap of 0.5 on instead of 0.65 (--pos-iou
0.5): R had scored 0.55 and 0.59 on P boxes of overlap 0.6 of a glasses eye and a hair eye
there, and so passed nothing on. With the rest of its flags as _r7's but 2e-4 and all seven
blocks, it found 980 / 982 (glasses 97.0 % on the first block):
  train_cascade.py --refine-proposals --inside-windows --hard-share 0.25 (or 0) --lr 2e-4
                   --steps 1500 0 0 --suffix _inA (_inB) and the seven block flags
  train_cascade.py --refine-centres rnet --pos-iou 0.5 --lr 2e-4 --suffix _pos5 (the rest as _r7,
                   with --seventh-missed-frames)
The installed O leaves as large a share of eyes beyond 15 pixels on wide frames it learned on
(10 of 751 eyes of the first 400 CENTRE_FRAMES wide frames) as on held-out ones (7 of 390). From
the installed weights on those 600 frames alone (3000 steps at 3e-4, the loss of _six), it left
none of the 751 beyond 15 pixels (median 2.4 pixels, 95th percentile 5.0, against 3.8 and 9.1
before), yet 6 of the 390 held-out ones (median 3.8): the network can fit the tail of the frames
it sees, and what it lacks on new frames is generalisation. Nor were Os installed from the
installed one on all seven blocks with four times the crops per step (the flags of _six with
--seventh-missed-frames --batch 512; about 60 min on 7 threads each, side by side): 3000 steps at
1e-4 found 988 / 980 of the five sets' frames, 2500 steps at 3e-4 985 / 980 (989 / 978 at step
2000), the latter averaged as exported with the installed O 986 / 980, both runs with it
986 / 980 (the installed O 986 / 981); each found 99.5 % of the tilt frames on the first block:
  train_cascade.py --refine-centres onet (the flags of _six) --seventh-missed-frames --batch 512
                   --steps 0 0 3000 --lr 1e-4 --suffix _b512a   (2500 at 3e-4: _b512b)
A plain fine-tuning run of the segmentation network (--seg-steps 1600) raised the iris IoU a
little on every set but lowered the share of pupil glints inside the iris class on the standard
set from 98.1 % to 97.1 %, so it was not installed. The installed one came from the first run
fine-tuned with the cross entropy weighted 8 times on the pupil's glints and 2 times on the pupil
(train_seg.pupil_weights), which kept the glints and raised the IoU on every set (about 11 min on
one core; standard iris IoU 0.870 -> 0.871, glints inside the iris class 98.1 % -> 99.2 %):
  train_seg.py --finetune --steps 1000 --lr 2e-4 --glint-weight 8 --pupil-weight 2
  export.py --checkpoints DIR --suffix _wide deepIrisSeg121
The segmentation network installed now went on from that one, with more images of the looks it
was weakest on (eye_data.SEG_WEAK_EYES, from seed 20 M on), in four runs, each from the network
the one before exported into models/ (train_seg.finetune_weak starts from there). The first two,
with the loss as before, hardly moved it (iris IoU up by 0.0001 to 0.006): the cross entropy
sets the bilinear ramps of the 8 x 8 scores where their probabilities fit, and an 8 x 8 grid
fitted so to each held-out crop on its own reaches about the network's IoU (bright-face 0.73),
while one fitted to the overlap itself reaches 0.765 on bright-face, 0.822 on makeup, 0.831 on
large-iris-lid and 0.840 on the wide mix (200 crops each, against the network's 0.715, 0.790,
0.797, 0.807). The third therefore weights the dice loss 3 times on scores sharpened 8 times,
with the glints weighted as before; its weights at step 600 were kept. After all its 2000 steps,
after a run from the same start at half the rate sharpened 6 times, and after runs with the
glints weighted 16 (1500 steps from the same start; 800 steps at 2e-4 from the step-600
weights), the IoU was higher still but fewer pupil glints stayed in the iris class on the
makeup and small-iris sets than before (makeup 95.7 % -> 94.0 % to 95.5 %). The fourth, from the
step-600 weights with the glints weighted 24, kept them (about 9 + 12 + 4 + 7 min on 3, 3, 2
and 3 threads):
  train_seg.py --finetune-weak --steps 1500 --lr 1e-4 --glint-weight 8 --pupil-weight 2
               --suffix _sw1
  export.py --checkpoints DIR --suffix _sw1 deepIrisSeg121
  train_seg.py --finetune-weak --steps 2500 --lr 2e-4 --weak-share 0.5 --glint-weight 8
               --pupil-weight 2 --suffix _sw2
  export.py --checkpoints DIR --suffix _sw2 deepIrisSeg121
  train_seg.py --finetune-weak --steps 2000 --lr 6e-4 --weak-share 0.5 --dice-weight 3
               --dice-sharpness 8 --glint-weight 8 --pupil-weight 2 --suffix _sw6
  export.py --checkpoints DIR --suffix _sw6a deepIrisSeg121   (its step-600 weights copied aside)
  train_seg.py --finetune-weak --steps 1000 --lr 3e-4 --weak-share 0.5 --dice-weight 3
               --dice-sharpness 8 --glint-weight 24 --pupil-weight 2 --suffix _sw9
  export.py --checkpoints DIR --suffix _sw9 deepIrisSeg121
Iris IoU / pupil glints inside the iris class on the held-out sets, before -> after: standard
0.8708 / 99.2 % -> 0.8783 / 99.6 %, small-iris 0.8506 / 99.8 % -> 0.8597 / 100 %, eyebrow
0.8578 -> 0.8662 (100 % both), makeup 0.7925 / 95.7 % -> 0.8045 / 96.2 %, low-contrast
0.8686 / 99.8 % -> 0.8760 / 100 %, soft 0.8724 / 99.8 % -> 0.8797 / 100 %, off-centre
0.8602 / 99.0 % -> 0.8686 / 99.6 %, large-iris-lid 0.7985 / 90.4 % -> 0.8121 / 93.6 %,
small-pupil 0.8722 / 98.7 % -> 0.8794 / 99.6 %, glasses 0.8688 / 99.4 % -> 0.8768 / 99.8 %,
bright-face 0.7129 / 79.0 % -> 0.7348 / 88.3 %, wide 0.8025 / 92.0 % -> 0.8138 / 92.9 %. The
engine on the 2000 held-out usable eyes: templates 1948 -> 1948, FNMR at 0.6 5.93 % -> 5.93 %,
FMR at 0.6 5.87e-5 -> 5.18e-5 (111 -> 98 pairs), EER 3.93 % -> 3.93 %.
--eval-only measures the networks of the --out folder as they are, e.g. the installed ones:
  train_all.py --eval-only --stress --out models
"""

import argparse
import json
import os
import sys

import common
import export
import runtime
import synth_data
import train_cascade
import train_irisbox
import train_seg

PARTS = ("irisbox", "seg", "cascade")


def runtime_net(name, folder):
    return runtime.Net.from_files(os.path.join(folder, name))


EYE_STRESS = ("small-iris", "eyebrow", "makeup", "low-contrast", "soft", "off-centre", "large-iris-lid",
              "small-pupil", "glasses", "bright-face", "wide")
FRAME_STRESS = ("bright-face", "glasses", "tilt", "hair", "off-centre", "soft", "eyebrow", "makeup", "low-contrast",
                "wide")


def evaluate(synth, folder, parts, log, stress=False):
    """Figures of the networks in folder on the standard held-out sets and, with stress, on the
    held-out set of every widened variety."""
    res = {}
    if "irisbox" in parts:
        net = runtime_net("RFB_Final_onnx", folder)
        run = lambda x: net.run(x, [119, 125])  # noqa: E731
        res["irisbox"] = {"standard": train_irisbox.evaluate(synth, run, log=log)}
        for v in EYE_STRESS if stress else ():
            res["irisbox"][v] = train_irisbox.evaluate(synth, run, count=800, log=log, variety=v)
    if "seg" in parts:
        net = runtime_net("deepIrisSeg121", folder)
        run = lambda x: net.run(x, [127])[0]  # noqa: E731
        res["seg"] = {"standard": train_seg.evaluate(synth, run, log=log)}
        for v in EYE_STRESS if stress else ():
            res["seg"][v] = train_seg.evaluate(synth, run, count=500, log=log, variety=v)
    if "cascade" in parts:
        rt = {n: runtime_net(n, folder) for n in ("pnet", "rnet", "onet")}
        fns = train_cascade.runtime_stage_fns(rt)
        res["cascade"] = {"standard": train_cascade.evaluate(synth, fns, log=log)}
        for v in FRAME_STRESS if stress else ():
            res["cascade"][v] = train_cascade.evaluate(synth, fns, log=log, variety=synth_data.VARIETY[v])
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", nargs="*", default=list(PARTS), choices=PARTS)
    ap.add_argument("--out", default=os.path.join(common.CHECKPOINTS, "export"),
                    help="where the trained blobs are exported for evaluation")
    ap.add_argument("--install", action="store_true", help="also write the trained blobs into models/")
    ap.add_argument("--eval-only", action="store_true")
    ap.add_argument("--irisbox-steps", type=int, default=6000)
    ap.add_argument("--seg-steps", type=int, default=7000)
    ap.add_argument("--irisbox-refine-steps", type=int, default=3000)
    ap.add_argument("--seg-refine-steps", type=int, default=0)
    ap.add_argument("--cascade-steps", type=int, nargs=3, default=(4000, 3000, 7500))
    ap.add_argument("--frames", type=int, default=1200)
    ap.add_argument("--wide", action="store_true",
                    help="fine-tune the installed networks on the standard and the widened data")
    ap.add_argument("--stress", action="store_true", help="also measure on the stress set of every variety")
    a = ap.parse_args()
    log = common.Log("train_all")
    synth = synth_data.Synth()
    names = {"irisbox": ["RFB_Final_onnx"], "seg": ["deepIrisSeg121"], "cascade": ["pnet", "rnet", "onet"]}
    if not a.eval_only and a.wide:
        if "irisbox" in a.only:
            train_irisbox.finetune(synth, a.irisbox_steps)
        if "seg" in a.only:
            train_seg.finetune(synth, a.seg_steps)
        if "cascade" in a.only:
            train_cascade.finetune(synth, tuple(a.cascade_steps))
    elif not a.eval_only:
        if "irisbox" in a.only:
            train_irisbox.train(synth, a.irisbox_steps)
            if a.irisbox_refine_steps:
                train_irisbox.refine(synth, a.irisbox_refine_steps)
        if "seg" in a.only:
            train_seg.train(synth, a.seg_steps)
            if a.seg_refine_steps:
                train_seg.refine(synth, a.seg_refine_steps)
        if "cascade" in a.only:
            train_cascade.train(synth, tuple(a.cascade_steps), a.frames)
    for part in a.only if not a.eval_only else ():
        for name in names[part]:
            model = export.load(name, common.CHECKPOINTS, suffix="_wide" if a.wide else "")
            export.export(name, model, a.out)
            if a.install:
                export.export(name, model, export.MODELS)
    res = evaluate(synth, a.out, a.only, log, a.stress)
    print(json.dumps(res, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
