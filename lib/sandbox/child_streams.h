// The child's standard output and error: pipes to the parent, which passes
// on what comes through them with every control character that could
// reach a terminal as a command escaped (qvtools::appendStreamText).
#ifndef QV_TOOLS_SANDBOX_CHILD_STREAMS_H
#define QV_TOOLS_SANDBOX_CHILD_STREAMS_H

#include <functional>

namespace qvsandbox {

class ChildStreams {
 public:
  ChildStreams() = default;
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;
  ~ChildStreams();

  // Before the fork: makes the pipes. False, with errno set, when the
  // system gives none.
  bool open();
  // In the child: its standard output and error are the pipes from now on.
  void useInChild();
  // In the parent: passes on what the child writes until it has closed
  // both pipes (it ended, as a rule). A stream of the parent's that is
  // closed (a reader gone) closes the child's pipe, so that the child meets
  // the closed pipe itself.
  // watch is called about ten times a second meanwhile.
  void relay(const std::function<void()>& watch);
  // After relay: the error with which the parent's standard output failed
  // (a full disk, say), or 0 (also when its reader was gone).
  int outputError() const;

 private:
  int read_[2] = {-1, -1};   // the parent's ends, for output and error
  int write_[2] = {-1, -1};  // the child's ends
  int writeError_[2] = {0, 0};
};

}  // namespace qvsandbox

#endif
