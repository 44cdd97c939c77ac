# Strict warnings for the project's own targets, for every build. They become
# errors only with GAMES_WARNINGS_AS_ERRORS (on in every preset and in CI):
# a distribution's compiler or flags may warn where ours do not, and such a
# warning must not stop its build. `cmake --compile-no-warning-as-error`
# turns the errors off again for one configure.
function(games_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${GAMES_WARNINGS_AS_ERRORS})
endfunction()
