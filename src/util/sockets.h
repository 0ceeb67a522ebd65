// Socket helpers.
#pragma once

// True when the process at the other end of the Unix socket `fd` runs as this
// process's user: a desktop service answered by anyone else is no service of
// this user's session. False when the peer cannot be asked.
bool servedBySameUser(int fd);
