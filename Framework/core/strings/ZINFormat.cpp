#include "ZINFramework/ZINFormat.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ZINFormatEngine.h"
#include "ZINFramework/ZINString.h"
#include "ZINUtfInternal.h"

// ZINFormatVaSource

ZINFormatVaSource::ZINFormatVaSource(va_list args) {
  va_copy(args_, args);
}

ZINFormatVaSource::~ZINFormatVaSource() {
  va_end(args_);
}

std::intmax_t ZINFormatVaSource::Signed(ZINFormatLength length) {
  switch (length) {
    case ZINFormatLength::kL:
      return va_arg(args_, long);
    case ZINFormatLength::kLL:
    case ZINFormatLength::kBigL:
      return va_arg(args_, long long);
    case ZINFormatLength::kJ:
      return va_arg(args_, std::intmax_t);
    case ZINFormatLength::kZ:
      return va_arg(args_, std::make_signed_t<std::size_t>);
    case ZINFormatLength::kT:
      return va_arg(args_, std::ptrdiff_t);
    default:
      return va_arg(args_, int);  // char and short arrive promoted
  }
}

std::uintmax_t ZINFormatVaSource::Unsigned(ZINFormatLength length) {
  switch (length) {
    case ZINFormatLength::kL:
      return va_arg(args_, unsigned long);
    case ZINFormatLength::kLL:
    case ZINFormatLength::kBigL:
      return va_arg(args_, unsigned long long);
    case ZINFormatLength::kJ:
      return va_arg(args_, std::uintmax_t);
    case ZINFormatLength::kZ:
      return va_arg(args_, std::size_t);
    case ZINFormatLength::kT:
      return va_arg(args_, std::make_unsigned_t<std::ptrdiff_t>);
    default:
      return va_arg(args_, unsigned int);
  }
}

int ZINFormatVaSource::Int() {
  return va_arg(args_, int);
}
double ZINFormatVaSource::Double() {
  return va_arg(args_, double);
}
long double ZINFormatVaSource::LongDouble() {
  return va_arg(args_, long double);
}
void* ZINFormatVaSource::Pointer() {
  return va_arg(args_, void*);
}
const char* ZINFormatVaSource::NarrowString() {
  return va_arg(args_, const char*);
}
const char16_t* ZINFormatVaSource::WideString() {
  return va_arg(args_, const char16_t*);
}

namespace {

constexpr char kNull[] = "(null)";

struct Directive {
  bool left = false;
  std::string flags;  // as written, for the rebuilt single conversion
  int width = 0;
  bool hasPrecision = false;
  int precision = 0;
  ZINFormatLength length = ZINFormatLength::kNone;
};

template <typename Ch>
bool IsDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

// Digits as an int; a value too large for one saturates (snprintf then refuses it).
template <typename Ch>
int ParseNumber(const Ch*& p) {
  long long n = 0;
  while (IsDigit(*p)) {
    n = n * 10 + (*p - Ch('0'));
    if (n > INT_MAX) {
      n = INT_MAX;
    }
    ++p;
  }
  return static_cast<int>(n);
}

// "%<flags><width>.<precision><modifier><conversion>" with every '*' already resolved.
std::string Rebuild(const Directive& directive, const char* modifier, char conversion) {
  std::string f = "%" + directive.flags;
  if (directive.width > 0) {
    f += std::to_string(directive.width);
  }
  if (directive.hasPrecision) {
    f += "." + std::to_string(directive.precision);
  }
  f += modifier;
  f += conversion;
  return f;
}

template <typename Ch>
void AppendNarrow(std::basic_string<Ch>& out, const char* text, std::size_t size) {
  if constexpr (std::is_same_v<Ch, char>) {
    out.append(text, size);
  } else {
    out += ZINUtf8ToUtf16(text, size);
  }
}

template <typename Ch>
void AppendWide(std::basic_string<Ch>& out, const char16_t* text, std::size_t size) {
  if constexpr (std::is_same_v<Ch, char>) {
    out += ZINUtf16ToUtf8(text, size);
  } else {
    out.append(text, size);
  }
}

// One number through the C library, so that every flag means what it means to printf.
template <typename Ch, typename T>
void AppendNumber(std::basic_string<Ch>& out, const std::string& format, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, format.c_str(), value);
  if (n < 0) {
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    AppendNarrow(out, small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format.c_str(), value);
  AppendNarrow(out, big.data(), static_cast<std::size_t>(n));
}

// Pads a converted string or character to the width, counted in output units.
template <typename Ch>
void AppendPadded(std::basic_string<Ch>& out, const std::basic_string<Ch>& piece,
                  const Directive& directive) {
  const std::size_t pad =
      piece.size() < static_cast<std::size_t>(directive.width) ? directive.width - piece.size() : 0;
  if (!directive.left) {
    out.append(pad, Ch(' '));
  }
  out += piece;
  if (directive.left) {
    out.append(pad, Ch(' '));
  }
}

std::size_t BoundedLength(const char* s, const Directive& directive) {
  return directive.hasPrecision ? strnlen(s, static_cast<std::size_t>(directive.precision))
                                : std::strlen(s);
}

// At most `precision` units are read; a cut that would split a surrogate pair drops its first
// half, so no partial character is written.
std::size_t BoundedLength(const char16_t* s, const Directive& directive) {
  if (!directive.hasPrecision) {
    return std::char_traits<char16_t>::length(s);
  }
  const auto limit = static_cast<std::size_t>(directive.precision);
  std::size_t n = 0;
  while (n < limit && s[n] != u'\0') {
    ++n;
  }
  if (n == limit && n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) {
    --n;
  }
  return n;
}

// A character argument that is a code point (UTF-16 unit or wider) in the output's encoding.
template <typename Ch>
std::basic_string<Ch> CodePoint(int value) {
  char32_t cp = static_cast<char32_t>(value);
  if (value < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
  }
  std::u16string units;
  if (cp >= 0x10000) {
    units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    units.push_back(static_cast<char16_t>(cp));
  }
  std::basic_string<Ch> out;
  AppendWide(out, units.data(), units.size());
  return out;
}

template <typename Ch>
std::basic_string<Ch> NarrowChar(int value) {
  const char byte = static_cast<char>(static_cast<unsigned char>(value));
  if constexpr (std::is_same_v<Ch, char>) {
    return std::string(1, byte);
  } else {
    // A lone byte is UTF-8 only when it is ASCII.
    return std::u16string(1, static_cast<unsigned char>(byte) < 0x80 ? char16_t(byte) : u'\xFFFD');
  }
}

template <typename Ch>
void FormatSigned(std::basic_string<Ch>& out, const Directive& directive, char conversion,
                  ZINFormatArgSource& args) {
  std::intmax_t v = args.Signed(directive.length);
  switch (directive.length) {
    case ZINFormatLength::kHH:
      v = static_cast<signed char>(v);
      break;
    case ZINFormatLength::kH:
      v = static_cast<short>(v);
      break;
    case ZINFormatLength::kNone:
      v = static_cast<int>(v);
      break;
    default:
      break;  // already of its full width
  }
  AppendNumber(out, Rebuild(directive, "j", conversion), v);
}

template <typename Ch>
void FormatUnsigned(std::basic_string<Ch>& out, const Directive& directive, char conversion,
                    ZINFormatArgSource& args) {
  std::uintmax_t v = args.Unsigned(directive.length);
  switch (directive.length) {
    case ZINFormatLength::kHH:
      v = static_cast<unsigned char>(v);
      break;
    case ZINFormatLength::kH:
      v = static_cast<unsigned short>(v);
      break;
    case ZINFormatLength::kNone:
      v = static_cast<unsigned int>(v);
      break;
    default:
      break;
  }
  AppendNumber(out, Rebuild(directive, "j", conversion), v);
}

template <typename Ch>
void FormatString(std::basic_string<Ch>& out, const Directive& directive, bool wideArgument,
                  ZINFormatArgSource& args) {
  std::basic_string<Ch> piece;
  if (wideArgument) {
    const char16_t* s = args.WideString();
    if (s == nullptr) {
      AppendNarrow(piece, kNull, sizeof kNull - 1);
    } else {
      AppendWide(piece, s, BoundedLength(s, directive));
    }
  } else {
    const char* s = args.NarrowString();
    if (s == nullptr) {
      AppendNarrow(piece, kNull, sizeof kNull - 1);
    } else {
      AppendNarrow(piece, s, BoundedLength(s, directive));
    }
  }
  AppendPadded(out, piece, directive);
}

template <typename Ch>
std::basic_string<Ch> Format(const Ch* format, ZINFormatArgSource& args) {
  constexpr bool kWideFlavour = std::is_same_v<Ch, char16_t>;
  std::basic_string<Ch> out;
  if (format == nullptr) {
    return out;
  }
  const Ch* p = format;
  while (*p != Ch('\0')) {
    if (*p != Ch('%')) {
      out.push_back(*p++);
      continue;
    }
    const Ch* start = p++;
    Directive directive;
    for (bool more = true; more;) {
      switch (*p) {
        case Ch('-'):
          directive.left = true;
          directive.flags += '-';
          ++p;
          break;
        case Ch('+'):
        case Ch(' '):
        case Ch('#'):
        case Ch('0'):
          directive.flags += static_cast<char>(*p);
          ++p;
          break;
        default:
          more = false;
      }
    }
    if (*p == Ch('*')) {
      ++p;
      const int w = args.Int();
      if (w < 0) {
        // A negative width from an argument is a '-' flag and its magnitude.
        directive.left = true;
        directive.flags += '-';
        directive.width = w == INT_MIN ? INT_MAX : -w;
      } else {
        directive.width = w;
      }
    } else {
      directive.width = ParseNumber(p);
    }
    if (*p == Ch('.')) {
      ++p;
      directive.hasPrecision = true;
      if (*p == Ch('*')) {
        ++p;
        const int prec = args.Int();
        directive.hasPrecision = prec >= 0;  // a negative precision is taken as omitted
        directive.precision = prec >= 0 ? prec : 0;
      } else {
        directive.precision = ParseNumber(p);
      }
    }
    switch (*p) {
      case Ch('h'):
        ++p;
        directive.length = ZINFormatLength::kH;
        if (*p == Ch('h')) {
          ++p;
          directive.length = ZINFormatLength::kHH;
        }
        break;
      case Ch('l'):
        ++p;
        directive.length = ZINFormatLength::kL;
        if (*p == Ch('l')) {
          ++p;
          directive.length = ZINFormatLength::kLL;
        }
        break;
      case Ch('j'):
        ++p;
        directive.length = ZINFormatLength::kJ;
        break;
      case Ch('z'):
        ++p;
        directive.length = ZINFormatLength::kZ;
        break;
      case Ch('t'):
        ++p;
        directive.length = ZINFormatLength::kT;
        break;
      case Ch('L'):
        ++p;
        directive.length = ZINFormatLength::kBigL;
        break;
      default:
        break;
    }
    const Ch conversion = *p;
    if (conversion == Ch('\0')) {
      out.append(start, p);  // an unfinished conversion at the end stays as written
      break;
    }
    ++p;
    const char c = conversion < 0x80 ? static_cast<char>(conversion) : '\0';
    switch (c) {
      case '%':
        out.push_back(Ch('%'));
        break;
      case 'd':
      case 'i':
        FormatSigned(out, directive, c, args);
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        FormatUnsigned(out, directive, c, args);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (directive.length == ZINFormatLength::kBigL) {
          AppendNumber(out, Rebuild(directive, "L", c), args.LongDouble());
        } else {
          AppendNumber(out, Rebuild(directive, "", c), args.Double());
        }
        break;
      case 'p':
        AppendNumber(out, Rebuild(directive, "", 'p'), args.Pointer());
        break;
      case 'n':
        args.Pointer();  // taken from the list so later arguments stay in place; never written
        break;
      case 'c': {
        const int value = args.Int();
        const bool wideChar = kWideFlavour ? directive.length != ZINFormatLength::kH
                                           : directive.length == ZINFormatLength::kL;
        AppendPadded(out, wideChar ? CodePoint<Ch>(value) : NarrowChar<Ch>(value), directive);
        break;
      }
      case 's': {
        const bool wideArgument = kWideFlavour ? directive.length != ZINFormatLength::kH
                                               : directive.length == ZINFormatLength::kL;
        FormatString(out, directive, wideArgument, args);
        break;
      }
      default:
        out.append(start, p);  // not a conversion: printed as written, no argument taken
        break;
    }
  }
  return out;
}

}  // namespace

std::string ZINFormatNarrowFrom(const char* format, ZINFormatArgSource& args) {
  return Format(format, args);
}

std::u16string ZINFormatWideFrom(const char16_t* format, ZINFormatArgSource& args) {
  return Format(format, args);
}

std::string ZINFormatNarrowV(const char* format, va_list args) {
  ZINFormatVaSource source(args);
  return Format(format, source);
}

std::string ZINFormatNarrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = ZINFormatNarrowV(format, args);
  va_end(args);
  return out;
}

std::u16string ZINFormatWideV(const char16_t* format, va_list args) {
  ZINFormatVaSource source(args);
  return Format(format, source);
}

std::u16string ZINFormatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = ZINFormatWideV(format, args);
  va_end(args);
  return out;
}
