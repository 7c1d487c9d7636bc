/* The programs' OpenMP workers wait without spinning: a worker that spins
 * between parallel regions takes a processor from the thread that reads the
 * file, which on a machine shared with other work, or under an affinity
 * mask as small as the team, makes a run slower than on one thread.
 *
 * GNU OpenMP reads OMP_WAIT_POLICY (and GOMP_SPINCOUNT) once, in its own
 * initializer. A program's earliest code (.preinit_array, or a library's
 * "init first" flag) runs before the C library's initializer, which sets the
 * environment back to the one the process was started with, so a variable
 * set there is lost. This small library's initializer runs between the two:
 * after the C library's, since it depends on it, and before OpenMP's,
 * because the programs name it after OpenMP among the libraries they need
 * (the loader starts unrelated libraries in the reverse of that order).
 * A policy or spin count the user chose is kept. */
#include <stdlib.h>

__attribute__((constructor)) static void waitPassivelyUnlessChosen(void) {
  if (getenv("OMP_WAIT_POLICY") == NULL && getenv("GOMP_SPINCOUNT") == NULL)
    setenv("OMP_WAIT_POLICY", "passive", 0);
}
