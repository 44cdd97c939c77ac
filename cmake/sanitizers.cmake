# AddressSanitizer and UndefinedBehaviorSanitizer for every target when GAMES_SANITIZE is on.
if(GAMES_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer builds: every target is instrumented for coverage and sanitized;
# the fuzz targets themselves link with -fsanitize=fuzzer (games_fuzzer()).
if(GAMES_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every fuzz target may include fuzz/support.h, the rules they share.
function(games_fuzzer target)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
