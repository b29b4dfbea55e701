#pragma once

namespace Tavrel
{

/** The window shapes of the spectral processors. N is the window length, n = 0 … N−1, c = (N−1)/2
    and x the shape parameter (Gaussian width, Kaiser β / π). */
struct WindowFunctionType
{
    enum Value : int
    {
        Bartlett = 0,
        BartlettHann = 1,
        Blackman = 2,
        BlackmanHarris3 = 3,
        BlackmanHarris4 = 4,
        Cosine = 5,
        FlatTop = 6,
        Gaussian = 7,
        Hamming = 8,
        HammingNormalized = 9,
        Hann = 10,
        Kaiser = 11,
        Lanczos = 12,
        Rectangular = 13,
        Triangular = 14,
        Welch = 15
    };
};

/** Stateless window designer, in double precision. */
struct GenericWindowFunctionDesigner
{
    /** Writes `length` samples of the window; a type outside 0 … 15 writes nothing. */
    template <typename T>
    static void getWindow(T* out, int length, WindowFunctionType::Value type, double parameter);

    /** The window made narrower (shrink < 1) or wider (shrink > 1) inside `length` samples and
        scaled by √(1 / shrink): an n = trunc(length × shrink) point window centred in the output
        (zeros around it), or the middle `length` samples of a longer one. Shrink 1 is the plain
        window. A shrink of 0 or less, or a window that would exceed 2³¹ samples, gives zeros. */
    template <typename T>
    static void getWindowShrunk(T* out, int length, float shrink, WindowFunctionType::Value type, double parameter);

    /** Modified Bessel function of the first kind, order zero, by its power series. */
    static double besselI0(double z);
};

extern template void GenericWindowFunctionDesigner::getWindow<double>(double*, int, WindowFunctionType::Value, double);
extern template void GenericWindowFunctionDesigner::getWindow<float>(float*, int, WindowFunctionType::Value, double);
extern template void GenericWindowFunctionDesigner::getWindowShrunk<double>(double*, int, float,
                                                                            WindowFunctionType::Value, double);
extern template void GenericWindowFunctionDesigner::getWindowShrunk<float>(float*, int, float,
                                                                           WindowFunctionType::Value, double);

} // namespace Tavrel
