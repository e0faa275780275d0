#pragma once
// The line settings that the program left on the slave side of the pseudo-terminal, as one line
// of text: "speed=115200 csize=8 parenb=0 cstopb=0 raw=1".

#include <string>

namespace kront::emu {

// Reads the settings of the terminal open at `fd`; returns an empty text when they cannot be
// read. raw=1 means no line editing, echo, signal characters, extended input processing, output
// processing, CR/NL translation, eighth-bit stripping or software flow control.
std::string DescribeLineSettings(int fd);

// The bit rate set on the terminal open at `fd`; 0 when it cannot be read or is B0.
unsigned LineSpeed(int fd);

}  // namespace kront::emu
