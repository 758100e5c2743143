# SPDX-License-Identifier: GPL-3.0-or-later
# Hostile lesson scripts played through the real player window. The big cases hold up to 1.5 GB each (more
# in the sanitizer build), so the cases take a lock of their own: one at a time, while the rest of the
# suite runs beside them. Nothing else needs them to run alone.
quelvo_test(player_hostile_tests QTEST RESOURCE_LOCK player_hostile_memory TIMEOUT 900
  SOURCES hostile_player_test.cpp
  LIBS quelvo_player quelvo_about)
