#pragma once
// Non-blocking IPv4 socket steps shared by the tracker and locator connectors.
// Every readiness check polls with a zero time-out, so no call ever blocks.
// The connectors map the outcomes to their own error words.

#include <cstddef>
#include <cstdint>

#include "foundation/VmUniqueFd.h"

namespace VM {

enum class NbStatus {
  kOk,             // done; for send/recv the byte count is in `count`
  kSocketFailed,   // socket() failed
  kNonblockFailed, // the socket could not be made non-blocking
  kConnectFailed,  // connect() failed with an error other than in-progress
  kNotReady,       // not writable / not readable (and no error on the socket)
  kPollError,      // the readiness check failed or reported an error on the socket
  kIoFailed,       // send() or recv() failed with a real error
  kWouldBlock,     // send() answered would-block although the socket was writable
  kInProgress,     // send() answered in-progress
};

enum class NbTransport { kStream, kDatagram };

// Opens a socket of `transport` into `fd` (closing what it held), makes it
// non-blocking and starts connect() to ip:port (host byte order). A connect
// still in progress is kOk.
NbStatus nb_connect(UniqueFd& fd, NbTransport transport, uint32_t ip, uint16_t port);
// One send() when the socket is writable; a send() answering would-block or
// in-progress gives kWouldBlock or kInProgress, each connector deciding.
NbStatus nb_send(int fd, const void* data, size_t length, int& count);
// One recv() when the socket is readable. A recv that would block counts 0
// bytes; an orderly close of a stream counts 0 bytes as well.
NbStatus nb_recv(int fd, void* buffer, size_t size, int& count);

} // namespace VM
