/* The option scanner shared by the option-taking programs: one-letter
   options introduced by '-' or '/', returned one per call. */
#ifndef QV_TOOLS_OPTIONS_H
#define QV_TOOLS_OPTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Index of the next command-line word to examine (starts at 1). Once
   scanOption has returned -1 it indexes the first word that is not an
   option, or equals the word count. */
extern int optionIndex;
/* The argument of the last letter that takes one, pointing into the
   command-line words; NULL when there is none. */
extern char* optionArgument;
/* Non-zero (the default): an unknown letter, a missing argument and the
   letter ':' come back as '?'. 0: they come back as the letter itself
   (':' as ':'), and a missing argument shows as optionArgument NULL. */
extern int markOptionErrors;
/* The letter last returned from a word of several letters; NULL between
   words. */
extern char* optionPosition;

/* Returns the next option letter of the words (arguments[0] being the
   program's name), '?' or ':' as markOptionErrors says, or -1 when the
   options end: at the first word not starting with '-' or '/' (which is
   left for the caller), at a word "-" or "--" (which is skipped), or when
   the words run out. optionString lists the letters; a ':' after a letter
   means it takes an argument, either the rest of its word or the next
   word. Prints nothing. */
int scanOption(int argumentCount, char* const* arguments, const char* optionString);

#ifdef __cplusplus
}
#endif

#endif
