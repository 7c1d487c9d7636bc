/* qvcore definition trees. Plain C declarations. */
#ifndef QV_DEFTREE_H
#define QV_DEFTREE_H
#endif
