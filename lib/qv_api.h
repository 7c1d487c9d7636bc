/* qvcore: the mark of the library's public operations and variables. The
   library is built with hidden visibility, so that its shared form exports
   the declarations carrying this mark and nothing else. */
#ifndef QV_API_H
#define QV_API_H

#if defined(__GNUC__) || defined(__clang__)
#define QV_API __attribute__((visibility("default")))
#else
#define QV_API
#endif

#endif
