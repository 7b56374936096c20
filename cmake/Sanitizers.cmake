# A sanitizer applies to every object, the framework's included: ThreadSanitizer only sees the
# atomics of the lock-free FIFO if the framework itself is instrumented.
if(OSTREL_SANITIZER)
    add_compile_options(-fsanitize=${OSTREL_SANITIZER} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${OSTREL_SANITIZER})
endif()
