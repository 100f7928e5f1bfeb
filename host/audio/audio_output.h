// The speaker on the computer's sound device: SDL audio with our mixer in the callback. Without
// SDL in the build, or without a sound device, it stays silent and says so once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device.h"

class AudioOutput {
 public:
  AudioOutput();
  ~AudioOutput();  // closes the sound device
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the default sound device. When there is none, returns false with a one-line notice in
  // *notice (for standard error); everything else then does nothing.
  bool Open(std::string* notice);
  // The same on a thread of its own, so that a slow sound system (a tenth of a second is common)
  // does not hold up the first picture. Tones played meanwhile sound once the device is open, at
  // their places on the device's clock: what of them is already over by then is not heard. The
  // notice goes to standard error from that thread when `sayNotice`, else FinishOpening gives it.
  void OpenInBackground(bool sayNotice);
  // Waits until a background opening is done; the notice it did not say (empty when the device
  // opened or nothing was asked).
  std::string FinishOpening();
  bool IsOpen() const;

  // New tones of the device, read when the device's time was `deviceNowMs`.
  void Play(const std::vector<device::Tone>& tones, int64_t deviceNowMs);
  // Paused: silent at once, and tones that sounded are not resumed.
  void SetPaused(bool paused);
  // Every tone sounding or queued stops at once and later ones are placed afresh: for a device
  // that replaced the one whose tones these were (a load, a rewind).
  void Silence();
  // Any thread, open or not: the volume in percent, 0 to 100 (clamped); a change glides in over
  // a few milliseconds, so it never clicks.
  void SetVolume(int32_t percent);
  int32_t Volume() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};
