// A header of the consumer's own, first on its include path: a tool that embeds the front end
// often has its own utils/, driver/ and parsing/, which the library's headers never take for
// theirs (tests/package/package.cmake).
#error "the consumer's own utils/format.h was included in place of the library's"
