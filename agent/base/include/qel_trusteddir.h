// Whether a directory the agent writes into (its data directory, the cache, the temporary
// directory) can be trusted: nobody but root and the agent's own user may swap, rename or plant
// anything there. Every directory on the way to it counts, as anyone who may write one of them
// can replace what lies below.
#pragma once
#include <string>

enum QelDirTrust {
  kDirTrusted = 0,
  kDirNotADirectory,  // missing, another kind of file, or a chain of links that does not end
  kDirIsALink,        // the directory named is itself a symbolic link
  kDirForeignOwner,   // it (or a link on the way) belongs to neither root nor the agent's user
  kDirOpenToOthers,   // its group or others may write it and it is not sticky
};

struct QelDirVerdict {
  QelDirTrust trust = kDirTrusted;
  std::string where;  // the directory (or link) that breaks the rule; empty when trusted
};

// Checks path (relative paths count from the working directory; trailing "/" ignored): it must be
// a real directory, not a link, and it and every directory on the way from "/" to it, through the
// links on the way (each link must belong to root or the agent's user too), must belong to root
// or the agent's user (the effective user) and must not be writable by group or others unless
// sticky. The first directory that breaks a rule, and which rule; the walk stops there.
QelDirVerdict qelCheckTrustedDir(const char *path);

// The agent message (table zelagt) that names a directory breaking the rule: its parameters are
// the directory named and the one that breaks the rule. 0 for kDirTrusted.
int qelDirTrustMessage(QelDirTrust trust);
