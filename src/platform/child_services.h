// What serves a running host child's service requests (the service socket): the child's run
// loop names the program that runs, polls wake_fd beside the child's terminal, and lets the
// waiting request be served on the machine between the child's output and keys.
#pragma once

#include <sys/types.h>

namespace corvane {

class Machine;

class ChildServices {
 public:
  virtual ~ChildServices() = default;
  // The running program, whose requests (and its descendants') are served; 0 when none runs.
  virtual void SetProgram(pid_t pid) = 0;
  // Readable while a request waits.
  virtual int wake_fd() const = 0;
  // Serves the waiting request, if any; true when one was served.
  virtual bool ServePending(Machine& machine) = 0;
};

}  // namespace corvane
