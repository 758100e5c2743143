# SPDX-License-Identifier: GPL-3.0-or-later
# Hostile lesson scripts played through the real player window. The big cases hold hundreds of megabytes
# each, so they share one binary run on its own, one case after another.
quelvo_test(player_hostile_tests QTEST SERIAL TIMEOUT 900
  SOURCES hostile_player_test.cpp
  LIBS quelvo_player quelvo_about)
