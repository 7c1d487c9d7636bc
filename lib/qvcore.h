/* qvcore: one include for callers. */
#ifndef QVCORE_H
#define QVCORE_H

#include "access/access.h"
#include "nodes/nodes.h"
#include "read/read.h"
#include "write/write.h"
#include "deftree/deftree.h"

#endif
