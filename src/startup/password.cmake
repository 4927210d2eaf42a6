# The start-up password is stored as an Argon2id hash.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(jgb_startup PRIVATE PkgConfig::SODIUM)
