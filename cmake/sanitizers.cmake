# AddressSanitizer and UndefinedBehaviorSanitizer for every target when GAMES_SANITIZE is on.
if(GAMES_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
