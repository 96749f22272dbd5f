// Fixed-size elements carved from blocks, with freed elements reused last-freed-first, so that
// an element's address never moves while it lives. Lists and hash tables keep their nodes here.
#pragma once
#include <cstdint>

struct ArenaBlock;

// Elements are 8-byte aligned and at least 8 bytes long: a freed element holds the link to the
// next free one. Nothing here locks; the owner of a shared arena guards it.
struct Arena {
  uint32_t elementSize;       // the size asked for, rounded up to a multiple of 8
  uint32_t elementsPerBlock;
  ArenaBlock *firstBlock;
  ArenaBlock *currentBlock;   // never-used slots come from here (the last block)
  uint32_t usedInCurrent;
  unsigned char *freeList;    // most recently freed element, or null
  ArenaBlock *walkBlock;      // position of findArenaNextActiveElement; null when no walk
  uint32_t walkIndex;
};

// New arena with its first block; null when memory runs out or elementsPerBlock is 0.
Arena *initArena(uint32_t elementSize, uint32_t elementsPerBlock);
// A zero-filled element marked active, or null when a new block cannot be allocated.
void *newArenaElement(Arena *arena);
// Zeroes the element, marks it free and makes it the next one handed out.
void deleteArenaElement(Arena *arena, void *element);
// Frees every block and the record; null is accepted.
void deleteArena(Arena *arena);
// The next active element in block and slot order, or null at the end (which ends the walk).
// `restart` is a switch: non-null starts again at the first slot; null continues after the
// element returned last, or starts at the first slot when no walk is under way.
void *findArenaNextActiveElement(Arena *arena, const void *restart);
// Frees every block but the first, zeroes that one, empties the free list and ends any walk.
void cleanArenaSpace(Arena *arena);
