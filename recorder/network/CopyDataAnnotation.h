#pragma once
#include <cstddef>
#include <string>

class ChxAnnotation;

// An annotation another program on the machine hands the recorder (the
// copy-data call): at most kMaxCopyDataAnnotationBytes of an "annotation"
// XML document with every field. Its texts are taken as the rule for outside
// text has them (xmltext::Storable). False with the reason in *why
// otherwise; *annotation is then unspecified.
constexpr size_t kMaxCopyDataAnnotationBytes = 64 * 1024;
bool ReadCopyDataAnnotation(const std::string& bytes, ChxAnnotation* annotation, std::string* why);
