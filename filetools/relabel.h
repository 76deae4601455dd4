// Relabel's platform part: the file operations behind the portable gateway (relabel.cpp). Names
// are zero-terminated in the platform's encoding.
#ifndef VARNOK_FILETOOLS_RELABEL_H
#define VARNOK_FILETOOLS_RELABEL_H

#include "common_name.h"

// Renames or moves source to dest unless dest exists; true on success. Never replaces.
bool relabel_move(const ft_char *source, const ft_char *dest);

// Renames or moves source to dest, replacing an existing file dest in one step, so that dest
// names either the old or the new file at every moment; true on success. When it fails, both
// names are as they were.
bool relabel_replace(const ft_char *source, const ft_char *dest);

// Whether a file or folder of that name exists (a link counts by itself, not by its target).
bool relabel_exists(const ft_char *name);

// Whether a and b are names of one file that has more than one name (hard links), each of them
// existing; a rename between two such names may do nothing and report success (POSIX, Wine).
bool relabel_linked(const ft_char *a, const ft_char *b);

// Removes the name of a file (the file itself goes with its last name); true on success.
bool relabel_remove(const ft_char *name);

// Whether name is a folder, or a file that its write protection keeps from being replaced.
bool relabel_protected(const ft_char *name);

#endif
