package com.zelkor.conversations;

import java.util.function.ToIntFunction;

final class Enums {
    private Enums() {}

    // The constant of a native value; a value without one is refused.
    static <E> E fromInt(E[] constants, int value, ToIntFunction<E> valueOf) {
        for (E constant : constants) {
            if (valueOf.applyAsInt(constant) == value) return constant;
        }
        throw new IllegalArgumentException("no constant for " + value);
    }
}
