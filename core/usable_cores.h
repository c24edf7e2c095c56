#pragma once
// How many cores this process may run on: the processors of its affinity mask (a process started
// under taskset, or in a container limited to some cores, gets fewer than the machine has), at
// least 1. Every pool of helper threads sizes itself from this, never from the machine's count.

unsigned UsableCores();
