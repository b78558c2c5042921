if(VANTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # WebKit's JavaScript engine is built without RTTI and carries weak copies of
  # the standard library's inline code; the program exports its own
  # instrumented copies of those symbols, which would then run on the engine's
  # objects, where the vptr check rejects them. Hidden inline code stays ours.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
endif()

# The fuzz build instruments everything it links for coverage-guided fuzzing.
if(VANTREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
