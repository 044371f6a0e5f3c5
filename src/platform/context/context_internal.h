#ifndef SEDGEWAY_PLATFORM_CONTEXT_CONTEXT_INTERNAL_H_
#define SEDGEWAY_PLATFORM_CONTEXT_CONTEXT_INTERNAL_H_

// Shared by context.cc and its _posix / _windows halves only.

namespace sedgeway {

class Context;

// What the interrupt watcher does with each signal it catches: the first one
// cancels `ctx` and interrupts blocked writes; later ones do nothing. Safe from several threads at
// once.
void DeliverInterrupt(Context* ctx, int sig);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CONTEXT_CONTEXT_INTERNAL_H_
