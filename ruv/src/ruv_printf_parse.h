// Parsing and argument fetching of the printf engine: the directive records of a format and
// the argument table with the kind of every index, filled from a variable argument list.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ruv_fmt {

// Format flags of a directive.
enum : unsigned {
  kFlagMinus = 1,
  kFlagPlus = 2,
  kFlagSpace = 4,
  kFlagAlt = 8,
  kFlagZero = 16,
  kFlagGroup = 32,
};

// What a directive takes from the argument list.
enum : unsigned char { kUsesValue = 1, kUsesWidth = 2, kUsesPrec = 4 };

// A growable array of trivially copyable records, its first N in place, so that a typical
// call allocates nothing; grown by N records at a time. push_back and resize throw
// std::bad_alloc when memory runs out.
template <typename T, size_t N>
class SmallVec {
 public:
  size_t size() const { return size_; }
  T *begin() { return data_; }
  T *end() { return data_ + size_; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + size_; }
  T &operator[](size_t i) { return data_[i]; }
  const T &operator[](size_t i) const { return data_[i]; }
  void push_back(const T &v) {
    if (size_ == cap_) reserve(cap_ + N);
    data_[size_++] = v;
  }
  // Grows to n records, each a copy of v.
  void resize(size_t n, const T &v) {
    if (n > cap_) reserve(n);
    for (; size_ < n; size_++) data_[size_] = v;
  }

 private:
  void reserve(size_t n) {
    std::unique_ptr<T[]> bigger(new T[n]);
    std::memcpy(static_cast<void *>(bigger.get()), data_, size_ * sizeof(T));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    cap_ = n;
  }
  T local_[N];
  std::unique_ptr<T[]> heap_;
  T *data_ = local_;
  size_t size_ = 0;
  size_t cap_ = N;
};

struct Directive {
  unsigned char consumes;
  const char *lit;  // literal run, the text of an invalid directive, or a conversion's own text
  size_t litLen;
  unsigned flags;
  int width;
  int widthArg;
  int prec;  // -1: none
  int precArg;
  char length;  // 0, 'h', 'l', 'L'
  char conv;    // normalised; 0 for literal text
  int argIndex;
  int kind;
};

struct Arg {
  int kind;
  union {
    int64_t i;
    void *p;
    long double f;
  };
};

using Directives = SmallVec<Directive, 20>;
using Args = SmallVec<Arg, 16>;

// Argument kinds, by directive.
enum {
  kInt = 1, kShort = 2, kLong = 3, kUInt = 4, kUShort = 5, kULong = 6, kDouble = 7, kLongDouble = 8,
  kWideChar = 10, kString = 11, kPointer = 12, kIntPtr = 13, kShortPtr = 14, kLongPtr = 15,
  kWideString = 16, kLongLong = 17, kULongLong = 18, kLongLongPtr = 19,
};

// Parses the whole format into `dirs` (literal runs and directives, in order); invalid and
// refused directives become literal text. Returns the number of argument indexes (highest
// index used + 1). Throws std::bad_alloc when memory runs out.
int process_fmt(const char *fmt, Directives &dirs);

// Sizes `args` for `nargs` indexes and gives each the kind its directives name (a later
// directive overrides; widths and precisions are int). Throws std::bad_alloc.
void set_arg_kinds(const Directives &dirs, int nargs, Args &args);

// True when a directive of kind `kind` can use an argument fetched as `fetched`: both integers,
// both floating, or the same pointer kind (%p takes any pointer). A later directive naming the
// same index overrides the fetched kind, so a format can ask, say, for a string where an
// integer was fetched; such a directive is printed as text.
bool kinds_agree(int kind, int fetched);
// Fetches every argument in index order by its kind; false when an index has no kind.
bool process_args(Args &args, va_list ap);

}  // namespace ruv_fmt
