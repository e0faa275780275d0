#pragma once
// Sets a bit rate that has no standard speed code (14400, 56000) on a terminal, through the
// kernel's termios2; kept apart because its header clashes with <termios.h>.

bool SetCustomSpeed(int fd, unsigned speed);
