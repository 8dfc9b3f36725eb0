// The fuzz cases: each takes one input, drives a part of the program with it and checks the
// part's invariants. The libFuzzer programs (built with CORVANE_FUZZ=ON) and the corpus test of
// the normal build call the same functions. A case returns an empty string when every
// invariant held, else a description of the first one broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::fuzz {

// Terminal bytes arriving in chunks with gaps between them, decoded as the live terminal does.
std::string KeyDecoderCase(const std::uint8_t* data, std::size_t size);

// The input as a text file: loaded, run through an editing turn that only leaves, saved with a
// backup and loaded again.
std::string TextFileCase(const std::uint8_t* data, std::size_t size);

// A text and a stream of keys through the edit loop, turn after turn, with the exit keys of
// the shell; the engine's state checked whenever it waits for a key.
std::string EditLoopCase(const std::uint8_t* data, std::size_t size);

// Bytes arriving on the service socket, decoded as a request or a reply frame.
std::string ServiceFrameCase(const std::uint8_t* data, std::size_t size);

// A screen image file, decoded and loaded through interrupt 62h in a graphics mode.
std::string ImageFileCase(const std::uint8_t* data, std::size_t size);

// Interrupt calls with random registers from a tiny program on the DOS machine.
std::string DosMachineCase(const std::uint8_t* data, std::size_t size);

// Random instructions whose results are defined, run on both CPU cores and compared.
std::string CoreDifferenceCase(const std::uint8_t* data, std::size_t size);

}  // namespace corvane::fuzz
