// The signals a failed write raises: SIGPIPE (a pipe whose reader has gone) and SIGXFSZ (past
// the file size limit). The machine ignores them, so that the write fails with EPIPE or EFBIG
// and the run reports it as the failed write it is; child programs get back the dispositions
// the process had before.
#pragma once

namespace machine::write_signals {

// Ignores both signals; the dispositions they had at the first call are kept for children.
void ignore();
// In a child after fork, before exec (only async-signal-safe calls): the kept dispositions
// back. Nothing when ignore() was never called.
void restore_for_child();

}  // namespace machine::write_signals
