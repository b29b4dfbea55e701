// The closed-form power-stage polynomials against an independent nodal analysis of the circuit.
//
// The circuit is rebuilt here element by element (phase inverter, feedback and presence branches,
// transformer, speaker load, output-stage transconductance) and solved numerically at complex
// frequencies. That checks the precomputed inner-network polynomials against the determinants they
// stand for, and every tap's B(s)/A(s) against the transfer function of the whole circuit, over
// many settings and loads rather than at a few fixed points.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "models/amplifier/gen1/PowerStageNetwork.h"

using namespace Tavrel;
using namespace Tavrel::PowerStage;

namespace
{

using Complex = std::complex<double>;

//==============================================================================================
// A small dense complex linear system.

struct Matrix
{
    // The elements start at zero, which Nodal relies on because it builds the matrix by adding
    // contributions. Storage is row by row.
    explicit Matrix(int size) : n(size), m(static_cast<size_t>(size * size)) {}
    Complex& operator()(int r, int c) { return m[static_cast<size_t>(r * n + c)]; }
    Complex operator()(int r, int c) const { return m[static_cast<size_t>(r * n + c)]; }
    int n;
    std::vector<Complex> m;
};

// Gaussian elimination on a copy; the determinant is the product of the pivots, negated for each
// row swap. For {{0, 1}, {1, 0}} the rows are swapped, det turns to −1, and both pivots are 1,
// giving −1.
Complex determinant(Matrix a)
{
    Complex det = 1.0;
    for (int col = 0; col < a.n; ++col)
    {
        // Picks the largest remaining entry of the column. Admittances here differ by many powers
        // of ten, and dividing by a small one would magnify rounding errors.
        int pivot = col;
        for (int r = col + 1; r < a.n; ++r)
            if (std::abs(a(r, col)) > std::abs(a(pivot, col)))
                pivot = r;
        // No usable pivot means the matrix is singular; returning here also avoids the division by
        // zero below.
        if (a(pivot, col) == 0.0)
            return 0.0;
        if (pivot != col)
        {
            for (int c = 0; c < a.n; ++c)
                std::swap(a(pivot, c), a(col, c));
            det = -det;
        }
        det *= a(col, col);
        for (int r = col + 1; r < a.n; ++r)
        {
            const Complex f = a(r, col) / a(col, col);
            for (int c = col; c < a.n; ++c)
                a(r, c) -= f * a(col, c);
        }
    }
    return det;
}

// The same elimination, applied to the right-hand side too, then back substitution. The matrix
// must be non-singular, as pivots are not tested for zero.
std::vector<Complex> solve(Matrix a, std::vector<Complex> b)
{
    const int n = a.n;
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs(a(r, col)) > std::abs(a(pivot, col)))
                pivot = r;
        for (int c = 0; c < n; ++c)
            std::swap(a(pivot, c), a(col, c));
        std::swap(b[static_cast<size_t>(pivot)], b[static_cast<size_t>(col)]);
        for (int r = col + 1; r < n; ++r)
        {
            const Complex f = a(r, col) / a(col, col);
            for (int c = col; c < n; ++c)
                a(r, c) -= f * a(col, c);
            b[static_cast<size_t>(r)] -= f * b[static_cast<size_t>(col)];
        }
    }
    std::vector<Complex> x(static_cast<size_t>(n));
    // Runs from the last row upwards because each unknown needs those with a higher index.
    for (int r = n - 1; r >= 0; --r)
    {
        Complex v = b[static_cast<size_t>(r)];
        for (int c = r + 1; c < n; ++c)
            v -= a(r, c) * x[static_cast<size_t>(c)];
        x[static_cast<size_t>(r)] = v / a(r, r);
    }
    return x;
}

// Builds the minor used by cofactor(). The target indices ri and rj advance only on kept rows and
// columns: dropping row 0 and column 1 of a 3×3 matrix moves (1, 2) to (0, 1).
Matrix withoutRowAndColumn(const Matrix& a, int row, int col)
{
    Matrix r(a.n - 1);
    for (int i = 0, ri = 0; i < a.n; ++i)
    {
        if (i == row)
            continue;
        for (int j = 0, rj = 0; j < a.n; ++j)
        {
            if (j == col)
                continue;
            r(ri, rj++) = a(i, j);
        }
        ++ri;
    }
    return r;
}

//==============================================================================================
// The phase inverter and the rest of the power stage.

enum Node
{
    // Negative so that it can never be a matrix position. The real nodes count up from 0, which
    // makes nodeCount 8, the size of the index table in Nodal.
    Ground = -1,
    In,
    Fb,
    Drive,
    Out,
    Tail,
    Cathode,
    PlateA,
    GridB,
    nodeCount
};

// The value is in ohms in the resistor list and in farads in the capacitor list; only the list it
// sits in tells which.
struct TwoTerminal
{
    Node a, b;
    double value;
};

// Describes only the controlled current source. The plate resistances are ordinary entries in the
// resistor list, from plate to cathode.
struct Triode
{
    Node grid, cathode, plate;
};

// Shared by both triodes. Times the plate resistance of 62500 Ω it gives an amplification factor
// of about 100.8.
constexpr double transconductance = 1.613e-3;

struct InnerCircuit
{
    std::vector<TwoTerminal> resistors;
    std::vector<TwoTerminal> capacitors;
    std::vector<Triode> triodes;
    bool gridCouplingShorted;

    // Nodal determinants are built from conductances; multiplying by this product brings them to
    // the scale of the stored polynomials. A resistor added to or removed from the list therefore
    // changes the scale of every comparison.
    double resistanceProduct() const
    {
        double k = 1.0;
        for (const TwoTerminal& r : resistors)
            k *= r.value;
        return k;
    }
};

/** The network of taps 0 and 2, or tap 1's (grid coupling 0.1 µF shorted, triode B's plate
    resistance 62500 Ω). */
InnerCircuit innerCircuit(bool tap1)
{
    // Values must be kept to the last digit: rounding 470.01 to 470 would shift the resistance
    // product by about 2e-5, far beyond the 1e-15 allowed in ResistanceProducts.
    InnerCircuit c;
    c.gridCouplingShorted = tap1;
    c.resistors = {{In, Ground, 100000.0},      {In, Tail, 1000000.01},
                   {GridB, Tail, 1000000.01},   {Cathode, Tail, 470.01},
                   {Tail, Fb, 10000.0},         {Fb, Ground, 4700.01},
                   {PlateA, Ground, 60000.0},   {Drive, Ground, 68750.0},
                   {PlateA, Cathode, 62500.01}, {Drive, Cathode, tap1 ? 62500.0 : 62500.01}};
    c.capacitors = {{In, PlateA, 2.4e-12}, {PlateA, Drive, 4.7e-11}};
    if (!tap1)
        c.capacitors.push_back({GridB, Fb, 1e-7});
    // Both triodes share the cathode node. The first takes its grid from In, the second from
    // GridB, and the second one's plate is the Drive node.
    c.triodes = {{In, Cathode, PlateA}, {GridB, Cathode, Drive}};
    return c;
}

/** Nodal admittance matrix over the given nodes; every other node is grounded. With the grid
    coupling shorted, GridB is the same node as Fb. */
struct Nodal
{
    // Every index starts at −1, the same answer as for ground, so a node left out of the list is
    // shorted to ground without further handling.
    Nodal(const InnerCircuit& circuit, const std::vector<Node>& nodes, Complex s)
        : y(static_cast<int>(nodes.size())),
          index(nodeCount, -1)
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            index[nodes[i]] = static_cast<int>(i);
        // Has to follow the numbering above, since it copies Fb's final position. If Fb is not
        // listed, GridB becomes grounded along with it, as a short requires.
        if (circuit.gridCouplingShorted)
            index[GridB] = index[Fb];

        for (const TwoTerminal& r : circuit.resistors)
            stamp(r.a, r.b, 1.0 / r.value);
        for (const TwoTerminal& c : circuit.capacitors)
            stamp(c.a, c.b, s * c.value);
        // Rows hold the currents leaving a node. The plate and cathode rows receive opposite
        // terms, so whatever the source takes from one node it returns to the other.
        for (const Triode& t : circuit.triodes)
        {
            // gm·(Vg − Vk) flows from the plate to the cathode inside the tube.
            add(t.plate, t.grid, transconductance);
            add(t.plate, t.cathode, -transconductance);
            add(t.cathode, t.grid, -transconductance);
            add(t.cathode, t.cathode, transconductance);
        }
    }

    int at(Node n) const { return n == Ground ? -1 : index[n]; }

    // Drops a contribution when either node is grounded: a grounded column has zero voltage and a
    // grounded row has no equation. Contributions to the same place add up, which also makes
    // merged nodes work.
    void add(Node row, Node col, Complex v)
    {
        const int r = at(row), c = at(col);
        if (r >= 0 && c >= 0)
            y(r, c) += v;
    }

    // Adds the admittance to both diagonals and subtracts it from both cross terms. The 10000 Ω
    // between Tail and Fb gives +1e-4 twice and −1e-4 twice; with one end grounded, a single
    // diagonal term remains.
    void stamp(Node a, Node b, Complex admittance)
    {
        add(a, a, admittance);
        add(b, b, admittance);
        add(a, b, -admittance);
        add(b, a, -admittance);
    }

    Matrix y;
    std::vector<int> index;
};

// GridB must be absent for tap 1. It shares Fb's position there, so listing it would leave an
// empty row and column and make every determinant zero.
std::vector<Node> internalNodes(bool tap1)
{
    if (tap1)
        return {Tail, Cathode, PlateA};
    return {Tail, Cathode, PlateA, GridB};
}

// Internal nodes come first and ports follow in the order given. stageResponse() depends on that
// order when it pairs rows of two matrices.
std::vector<Node> withPorts(bool tap1, std::vector<Node> ports)
{
    std::vector<Node> nodes = internalNodes(tap1);
    nodes.insert(nodes.end(), ports.begin(), ports.end());
    return nodes;
}

/** Δ(S): the determinant over the internal nodes and the ports S. */
Complex delta(bool tap1, std::vector<Node> ports, Complex s)
{
    // Ports left out of S are grounded. That is how the tests below get the shorted variants: the
    // same call without Fb.
    return determinant(Nodal(innerCircuit(tap1), withPorts(tap1, std::move(ports)), s).y);
}

/** Cof(x, y; S). */
Complex cofactor(bool tap1, Node x, Node y, std::vector<Node> ports, Complex s)
{
    // Both x and y must be among the listed nodes, or at() returns −1. The sign follows their
    // positions: for tap 0 with ports {In, Fb, Drive}, In and Drive sit at 4 and 6 and give +1,
    // while Fb and Drive at 5 and 6 give −1.
    const Nodal nodal(innerCircuit(tap1), withPorts(tap1, std::move(ports)), s);
    const int r = nodal.at(x), c = nodal.at(y);
    const double sign = ((r + c) % 2 == 0) ? 1.0 : -1.0;
    return sign * determinant(withoutRowAndColumn(nodal.y, r, c));
}

/** |p(s) − q| relative to the sum of the magnitudes of p's terms. */
template <int D>
double mismatch(const SPolynomial<D>& p, Complex s, Complex q)
{
    // Dividing by |p(s)| would exaggerate rounding where terms cancel. For p = 1 − s at s = 1 the
    // value is 0, yet the scale is 2 and the error stays meaningful.
    double scale = 0.0;
    for (int k = 0; k <= D; ++k)
        scale += std::abs(p.c[k]) * std::pow(std::abs(s), k);
    return std::abs(evaluate(p, s) - q) / scale;
}

// Each frequency gives one point on the imaginary axis and one on the negative real axis, 14 in
// all, while four distinct points already fix a cubic. The wide span lets each coefficient
// dominate somewhere. The list is built once, on first use.
const std::vector<Complex>& testPoints()
{
    static const std::vector<Complex> points = [] {
        std::vector<Complex> p;
        for (double hz : {0.3, 10.0, 300.0, 3000.0, 30000.0, 300000.0, 3e6})
        {
            p.emplace_back(0.0, 2.0 * M_PI * hz);
            p.emplace_back(-2.0 * M_PI * hz, 0.0);
        }
        return p;
    }();
    return points;
}

// The denominators are linear in Rin, so several values test both the part multiplied by Rin and
// the part without it.
const double sourceResistances[] = {1000000.0, 1060000.0, 1005000.0, 3000000.0};

//==============================================================================================
// The whole power stage, solved at one complex frequency.

Complex stageResponse(const Elements& e, int tap, Complex s)
{
    // Assembles the full nodal matrix and returns the response to a unit input. Taps 0 and 1 are
    // driven by 1 V behind Rin, tap 2 by 1 V imposed on Drive. The frequency s must not be zero,
    // because series capacitors enter as 1/(s·C).
    const bool tap1 = tap == 1;
    const InnerCircuit inner = innerCircuit(tap1);
    std::vector<Node> nodes = withPorts(tap1, {In, Fb, Out});
    // Drive is an unknown only for taps 0 and 1. For tap 2 its voltage is given, so it gets no row
    // or column.
    if (tap != 2)
        nodes.push_back(Drive);
    Nodal nodal(inner, nodes, s);
    std::vector<Complex> currents(nodes.size(), 0.0);

    // Source through Rin (grounded at its far end for tap 2).
    nodal.add(In, In, 1.0 / e.Rin);
    // The 1 V source behind Rin is replaced by its equivalent, a current of 1/Rin into In with Rin
    // to ground.
    if (tap != 2)
        currents[static_cast<size_t>(nodal.at(In))] = 1.0 / e.Rin;

    // Presence branch Rpr + 0.1 µF to ground; feedback branch Rfb + (Rdp ∥ 4.7 nF) (+ 1 µF).
    nodal.add(Fb, Fb, 1.0 / (e.Rpr + 1.0 / (s * 1e-7)));
    Complex branch = e.Rfb + 1.0 / (1.0 / e.Rdp + s * 4.7e-9);
    // Tap 1 does without this capacitor and without the grid coupling. These two missing reactive
    // elements match its order of 8 against 10 for the other taps.
    if (!tap1)
        branch += 1.0 / (s * 1e-6);
    nodal.stamp(Out, Fb, 1.0 / branch);

    // Speaker load and the reflected primary resistance.
    const Complex sL1 = s * e.L1, sL2 = s * e.L2, sL3 = s * e.L3;
    const Complex zLoad =
        e.R1 + e.R2m * sL1 / (e.R2m + sL1) + 1.0 / (1.0 / e.R3m + 1.0 / sL2 + s * e.C1) + e.R4 * sL3 / (e.R4 + sL3);
    // The factor 625 is 25², the square of the ratio that also scales the output stage. An RP of
    // 10000 Ω thus loads the output like 16 Ω.
    nodal.add(Out, Out, 1.0 / zLoad + 625.0 / e.RP);

    // The output stage drives 25·RX·V(drive) into the output node.
    const double outputGain = 25.0 * e.RX;
    if (tap == 2)
    {
        // Drive imposed at 1 V: its column moves to the right-hand side.
        const Nodal withDrive(inner, withPorts(false, {In, Fb, Out, Drive}), s);
        // With Drive at 1 V, each row's Drive term is a known current and changes sign on its way
        // to the right. Row i means the same node in both matrices only because Drive is listed
        // last in withDrive.
        for (size_t i = 0; i < nodes.size(); ++i)
            currents[i] -= withDrive.y(static_cast<int>(i), withDrive.at(Drive));
        // The output stage is not part of the inner circuit, so its current is added separately,
        // with a plus sign because it flows into the node.
        currents[static_cast<size_t>(nodal.at(Out))] += outputGain;
    }
    else
        nodal.add(Out, Drive, -outputGain);

    const std::vector<Complex> v = solve(nodal.y, currents);
    return v[static_cast<size_t>(nodal.at(tap == 0 ? Drive : Out))];
}

template <int D>
Complex closedForm(const SPolynomial<D>& b, const SPolynomial<D>& a, Complex s)
{
    return evaluate(b, s) / evaluate(a, s);
}

// Each tap has its own result type, so the branches cannot share one variable. Any value other
// than 0 or 1 is treated as tap 2.
Complex closedFormResponse(const Elements& e, int tap, Complex s)
{
    if (tap == 0)
    {
        const Tap0 t = computeTap0(e);
        return closedForm(t.b, t.a, s);
    }
    if (tap == 1)
    {
        const Tap1 t = computeTap1(e);
        return closedForm(t.b, t.a, s);
    }
    const Tap2 t = computeTap2(e);
    return closedForm(t.b, t.a, s);
}

// Sets all 18 controls to the same position, with the source impedance at 60000.
Elements elementsAt(float v, const SpeakerReactiveLoad& load = defaultSpeakerLoad)
{
    float p[18];
    for (float& x : p)
        x = v;
    return makeElements(p, load, 60000.0);
}

} // namespace

//==============================================================================================

TEST(PowerStageNetwork, ResistanceProducts)
{
    // The two products differ only by 62500.01 against 62500, a relative step of 1.6e-7. The
    // tolerance of 1e-15 therefore tells the two networks apart.
    EXPECT_NEAR(innerCircuit(false).resistanceProduct() / 3.5595083441827355e46, 1.0, 1e-15);
    EXPECT_NEAR(innerCircuit(true).resistanceProduct() / 3.559507774661491e46, 1.0, 1e-15);
}

TEST(PowerStageNetwork, InnerPolynomialsAreTheNetworkDeterminants)
{
    const double k02 = innerCircuit(false).resistanceProduct();
    const double k1 = innerCircuit(true).resistanceProduct();
    constexpr double tolerance = 1e-11;

    for (Complex s : testPoints())
    {
        SCOPED_TRACE(testing::Message() << "s = " << s);

        // Arrays without Rin.
        const InnerNetwork<3> b0 = tap0NumeratorNetwork();
        // By Cramer's rule the cofactor for In and Drive is the numerator of the voltage at Drive
        // for a current into In. With Fb among the ports the feedback node floats; without it, as
        // in the next check, it is grounded.
        EXPECT_LT(mismatch(b0.open, s, -k02 * cofactor(false, In, Drive, {In, Fb, Drive}, s)), tolerance) << "B0 Hopen";
        EXPECT_LT(mismatch(b0.shorted, s, -k02 * cofactor(false, In, Drive, {In, Drive}, s)), tolerance) << "B0 Hshort";

        // Degree 2 instead of 3, because this network has two capacitors where the other has
        // three. Its polynomials also carry their own fixed scale, hence the divisions by 25 and
        // 625.
        const InnerNetwork<2> b1 = tap1NumeratorNetwork();
        EXPECT_LT(mismatch(b1.open, s, -(k1 / 25.0) * cofactor(true, In, Drive, {In, Fb, Drive}, s)), tolerance)
            << "B1 Hopen";
        EXPECT_LT(mismatch(b1.shorted, s, -(k1 / 25.0) * cofactor(true, In, Drive, {In, Drive}, s)), tolerance)
            << "B1 Hshort";
        EXPECT_LT(mismatch(b1.transmission, s, -(k1 / 625.0) * cofactor(true, In, Fb, {In, Fb, Drive}, s)), tolerance)
            << "B1 Hfeed";

        for (double rin : sourceResistances)
        {
            SCOPED_TRACE(testing::Message() << "Rin = " << rin);
            // Adding 1/Rin to In's diagonal changes the determinant to Δ with In plus Δ without
            // In, divided by Rin. Multiplied by Rin this is the sum checked here, which stays
            // valid as Rin approaches zero.
            const InnerNetwork<3> a0 = tap0DenominatorNetwork(rin);
            EXPECT_LT(
                mismatch(a0.open, s, -k02 * (rin * delta(false, {In, Fb, Drive}, s) + delta(false, {Fb, Drive}, s))),
                tolerance)
                << "A0 Hopen";
            EXPECT_LT(mismatch(a0.shorted, s, -k02 * (rin * delta(false, {In, Drive}, s) + delta(false, {Drive}, s))),
                      tolerance)
                << "A0 Hshort";
            // The coupling from a current at Fb to the voltage at Drive, which closes the feedback
            // loop in the denominator.
            EXPECT_LT(mismatch(a0.transmission, s,
                               (1e-6 / 25.0) * k02
                                   * (rin * cofactor(false, Fb, Drive, {In, Fb, Drive}, s)
                                      + cofactor(false, Fb, Drive, {Fb, Drive}, s))),
                      tolerance)
                << "A0 Hgain";

            // Drive is missing from the port lists of the two determinants because tap 2 imposes
            // its voltage. Only the transmission lists it, as that describes how Drive acts on Fb.
            const InnerNetwork<3> a2 = tap2Network(rin);
            EXPECT_LT(mismatch(a2.open, s, -k02 * (rin * delta(false, {In, Fb}, s) + delta(false, {Fb}, s))), tolerance)
                << "A2 Hopen";
            EXPECT_LT(mismatch(a2.shorted, s, -k02 * (rin * delta(false, {In}, s) + delta(false, {}, s))), tolerance)
                << "A2 Hshort";
            EXPECT_LT(mismatch(a2.transmission, s,
                               -(1e-6 / 625.0) * k02
                                   * (rin * cofactor(false, Drive, Fb, {In, Fb, Drive}, s)
                                      + cofactor(false, Drive, Fb, {Fb, Drive}, s))),
                      tolerance)
                << "B2 Hfeed";

            const InnerNetwork<2> a1 = tap1DenominatorNetwork(rin);
            EXPECT_LT(mismatch(a1.open, s, -k1 * (rin * delta(true, {In, Fb, Drive}, s) + delta(true, {Fb, Drive}, s))),
                      tolerance)
                << "A1 Hopen";
            EXPECT_LT(mismatch(a1.shorted, s, -k1 * (rin * delta(true, {In, Drive}, s) + delta(true, {Drive}, s))),
                      tolerance)
                << "A1 Hshort";
            EXPECT_LT(mismatch(a1.transmission, s,
                               (k1 / 25.0)
                                   * (rin * cofactor(true, Fb, Drive, {In, Fb, Drive}, s)
                                      + cofactor(true, Fb, Drive, {Fb, Drive}, s))),
                      tolerance)
                << "A1 Hgain";
        }
    }
}

TEST(PowerStageNetwork, ImpedanceAtTheFeedbackNode)
{
    // Hshort/Hopen is the inner network's impedance from the feedback node to ground.
    const InnerNetwork<3> b0 = tap0NumeratorNetwork();
    // The ratio of the c[0] terms is the limit at 0 Hz and that of the c[3] terms the limit at
    // very high frequency, so both ends are checked without choosing a frequency.
    EXPECT_NEAR(b0.shorted.c[0] / b0.open.c[0], 4346.54, 0.01);
    EXPECT_NEAR(b0.shorted.c[3] / b0.open.c[3], 3844.83, 0.01);
    const InnerNetwork<3> a2 = tap2Network(0.0);
    // With Rin = 0 the input node is grounded and only the determinants without In remain; the
    // next case uses 1060000 Ω and comes out slightly higher.
    EXPECT_NEAR(a2.shorted.c[0] / a2.open.c[0], 3418.605, 1e-3);
    const InnerNetwork<3> a2d = tap2Network(1060000.0);
    EXPECT_NEAR(a2d.shorted.c[0] / a2d.open.c[0], 3435.10, 0.01);
    const InnerNetwork<2> b1 = tap1NumeratorNetwork();
    EXPECT_NEAR(b1.shorted.c[0] / b1.open.c[0], 4679.190177439806, 1e-9);
}

TEST(PowerStageNetwork, ClosedFormsAreTheCircuitsTransferFunctions)
{
    const SpeakerReactiveLoad applicationLoad{32.0,   4.1,    117.5,    117.5,  1e-12, 14382.0,
                                              0.0105, 0.0002, 0.000135, 0.0135, 1.0};

    std::vector<std::pair<std::string, Elements>> settings = {
        {"defaults", elementsAt(0.5f)},
        {"all 0.2", elementsAt(0.2f)},
        {"all 1", elementsAt(1.0f)},
        {"application load", elementsAt(0.5f, applicationLoad)},
    };

    // Random controls, loads and source impedances around the nominal ones.
    std::mt19937 random(20240613u);
    // The fixed seed repeats the same settings on each run with one standard library. Another
    // library may draw other values, since the standard does not prescribe this distribution's
    // algorithm.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 12; ++i)
    {
        float p[18];
        for (float& x : p)
            x = static_cast<float>(unit(random));
        SpeakerReactiveLoad load = i % 2 == 0 ? defaultSpeakerLoad : applicationLoad;
        // Scales each value from index 1 on by a factor between 1/4 and 4, spread evenly on a
        // logarithmic scale: a draw of 0 gives 0.25, 0.5 gives 1. The value at index 0 stays as it
        // is.
        for (int f = 1; f < SpeakerReactiveLoad::numValues; ++f)
            load[f] *= std::exp(std::log(4.0) * (2.0 * unit(random) - 1.0));
        load.R4 = std::max(load.R4, 1e-3); // keeps the check away from the practically shorted section
        settings.emplace_back("random " + std::to_string(i), makeElements(p, load, 1e5 * unit(random)));
    }

    for (const auto& setting : settings)
    {
        for (int tap = 0; tap <= 2; ++tap)
        {
            for (double hz : {0.5, 20.0, 200.0, 1000.0, 5000.0, 20000.0, 100000.0})
            {
                const Complex s(0.0, 2.0 * M_PI * hz);
                const Complex expected = stageResponse(setting.second, tap, s);
                const Complex got = closedFormResponse(setting.second, tap, s);
                // Sixteen settings, three taps and seven frequencies give 336 comparisons. The
                // complex difference covers magnitude and phase together.
                EXPECT_LT(std::abs(got - expected) / std::abs(expected), 1e-9)
                    << setting.first << ", tap " << tap << ", " << hz << " Hz: " << got << " vs " << expected;
            }
        }
    }
}

TEST(PowerStageNetwork, OneKilohertzReferenceFromTheCircuit)
{
    const Elements e = elementsAt(0.5f);
    const Complex s(0.0, 2.0 * M_PI * 1000.0);
    // Holds the circuit model itself to fixed numbers; no closed form is involved. A change made
    // alike to the model and the polynomials would pass the comparison above but fail here.
    const struct
    {
        int tap;
        double magnitude, degrees;
    } cases[] = {{0, 0.7377053097, -38.9407}, {1, 0.9393937762, -11.0097}, {2, 1.275882993, 27.8670}};
    for (const auto& c : cases)
    {
        const Complex h = stageResponse(e, c.tap, s);
        EXPECT_NEAR(std::abs(h), c.magnitude, 1e-9) << c.tap;
        // std::arg returns radians between −π and π. The expected angles lie well inside that
        // range, so no wrap-around has to be handled.
        EXPECT_NEAR(std::arg(h) * 180.0 / M_PI, c.degrees, 1e-4) << c.tap;
    }
}
