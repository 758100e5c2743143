// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quelvo {

// What a lesson step may do to the player window.
class PlayerOperations {
 public:
  virtual ~PlayerOperations() = default;

  virtual void StepTimerOff() = 0;
  virtual void DisableNextButton() = 0;
  virtual void ShowAboutWindow() = 0;
};

}  // namespace quelvo
