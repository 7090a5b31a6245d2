#pragma once
// Why jack_client_open gave no client, in words, from the status bits it returned.

#include <jack/jack.h>

#include <cstdio>
#include <string>

namespace platform {

// True when the status says only that no server answered (an ordinary case: JACK is not used).
inline bool JackServerNotRunning(jack_status_t status) {
    const int known = JackFailure | JackServerFailed;
    return (status & JackServerFailed) != 0 && (status & ~known) == 0;
}

// One line for a failed jack_client_open, most specific cause first.
inline std::string JackOpenFailure(jack_status_t status) {
    if (status & JackShmFailure)
        return "cannot map the JACK server's shared memory (a memory or address-space limit, or /dev/shm full?)";
    if (status & JackVersionError) return "the JACK server speaks another protocol version than this JACK library";
    if (status & JackNameNotUnique) return "the JACK client name is already taken";
    if (status & JackInitFailure) return "cannot initialise the JACK client (out of memory?)";
    if (status & JackServerError) return "the JACK server refused the client (a communication error)";
    if (status & JackClientZombie) return "the JACK server dropped the client";
    if (status & JackInvalidOption) return "the JACK library refused the client's options";
    if (status & (JackNoSuchClient | JackLoadFailure)) return "the JACK server cannot load the client";
    if (JackServerNotRunning(status)) return "no JACK server is running";
    char text[96];
    std::snprintf(text, sizeof text, "cannot open a JACK client (status 0x%x)", unsigned(status));
    return text;
}

}  // namespace platform
