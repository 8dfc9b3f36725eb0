// The speaker on the sound card: a square wave through ALSA, played by a thread of its own so
// that starting or stopping a tone never waits for the card. Without a sound device the
// speaker is silent and says so (audible() false), so that a beep can ring the terminal bell.
#pragma once

#include <memory>
#include <string_view>

#include "platform/speaker.h"

namespace corvane {

// The speaker for the CORVANE_SOUND setting: "off" gives a silent speaker, an empty setting
// the ALSA device "default", anything else names an ALSA device (for example "hw:1" or
// "file:'/tmp/tones.wav',wav"). A device that does not open gives a silent speaker too; the
// sound library's own error messages never reach the terminal.
std::unique_ptr<Speaker> MakeSpeaker(std::string_view setting);

}  // namespace corvane
