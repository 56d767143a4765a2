"""Figures for papers: matplotlib Figures of a run (a RunResult or a run folder) and of sweeps.

    from korvandelite import figures
    fig = figures.profile(track)            # or figures.profile("out/example")
    figures.save(fig, "profile")            # profile.png (300 dpi), profile.pdf, profile.svg

Widths fit journal columns: "single" (8.5 cm) or "double" (17.5 cm), or a width in cm.
`python3 -m korvandelite.figures DIR` writes the profile, opening, appearance and wall
figures of a run folder into it as PNG and PDF.
"""

import os
import sys

import numpy as np
from matplotlib import rc_context
from matplotlib.figure import Figure

from . import _core
from . import readers

__all__ = ["profile", "opening", "appearance", "wall3d", "calibration", "law", "axis_histograms", "energy_angle", "save",
           "SINGLE_COLUMN_CM", "DOUBLE_COLUMN_CM"]

SINGLE_COLUMN_CM = 8.5
DOUBLE_COLUMN_CM = 17.5
_CM = 1 / 2.54  # inches per cm
_STYLE = {"font.size": 8, "axes.titlesize": 8, "axes.labelsize": 8, "legend.fontsize": 7,
          "xtick.labelsize": 7, "ytick.labelsize": 7, "lines.linewidth": 1.0,
          "savefig.dpi": 300, "svg.hashsalt": "korvandelite", "svg.fonttype": "path",
          "pdf.fonttype": 42}
_UM = "\u00b5m"


def _width_inches(width):
    if width == "single":
        return SINGLE_COLUMN_CM * _CM
    if width == "double":
        return DOUBLE_COLUMN_CM * _CM
    return float(width) * _CM


def _figure(width, aspect):
    """A Figure `width` wide and `aspect` times as high, drawn by Agg (no pyplot state)."""
    w = _width_inches(width)
    return Figure(figsize=(w, w * aspect), layout="constrained")


def _is_folder(source):
    return isinstance(source, (str, os.PathLike))


def _run_source(source, figure, needs):
    """A run's result or a run folder, else a TypeError that says what the figure wants."""
    if _is_folder(source) or all(hasattr(source, n) for n in needs):
        return source
    raise TypeError(f"figures.{figure}: a run's result (korvandelite.run) or a run folder is needed, "
                    f"not {type(source).__name__}")


def _parameter_file(folder):
    """Energy, time, rate and angle of the folder's INPUT.DAT (the dialogue's file mode), or None."""
    path = os.path.join(folder, "INPUT.DAT")
    if not os.path.exists(path):
        return None
    # One value a line, the rest of the line a comment.
    with open(path, encoding="ascii", errors="replace") as f:
        fields = [line.replace(",", " ").split()[0] for line in f if line.split()]
    try:
        return [float(t.replace("D", "E").replace("d", "e")) for t in fields[1:5]]
    except (ValueError, IndexError):
        return None


def _profile_data(source):
    if not _is_folder(source):
        return (source.profile, source.initial_surface_um, source.path, source.major_axis_um,
                source.depth_um)
    folder = os.fspath(source)
    points = readers.read_profile(folder)
    params = _parameter_file(folder)
    # Without the run's records the initial surface is the removed layer of INPUT.DAT.
    initial = params[1] * params[2] if params and len(params) == 4 else None
    # The opening's outline spans the major axis along the plane of incidence.
    if os.path.exists(os.path.join(folder, "Contour.dat")):
        major = np.ptp(readers.read_outline(folder)[:, 0])
    else:
        major = abs(points[-1, 0] - points[0, 0])
    depth = -points[:, 1].min()
    return points, initial, None, major, depth


def profile(source, width="single"):
    """The track's cross-section in the plane of incidence, in true proportions: the etched
    wall, the post-etched and initial surfaces, the particle's path, the opening's major
    axis and the depth (the numbers of the run's result)."""
    _run_source(source, "profile", ("profile", "initial_surface_um", "path"))
    points, initial, path, major, depth = _profile_data(source)
    with rc_context(_STYLE):
        x, z = points[:, 0], points[:, 1]
        # The profile's two ends are the edges of the opening on the post-etched surface.
        left, right = sorted((x[0], x[-1]))
        span = x.max() - x.min()
        top = max(initial or 0.0, 0.0)
        if path is not None:
            top = max(top, path[:, 1].max())
        bottom = min(z.min(), path[:, 1].min() if path is not None else 0.0)
        margin = 0.3 * span
        # The ranges fitted to the track: room for the depth's label below, none wasted above.
        xlim = (x.min() - margin, x.max() + margin)
        ylim = (bottom - 0.12 * span, top + 0.06 * span)
        aspect = (ylim[1] - ylim[0]) / (xlim[1] - xlim[0])
        # The axes take about 0.85 of the width (the height's label beside them); the key
        # below them takes about 0.25 of it.
        fig = _figure(width, 0.85 * min(max(aspect, 0.35), 1.8) + 0.25)
        ax = fig.add_subplot()
        ax.plot(x, z, color="black", label="etched wall")
        ax.plot([xlim[0], left], [0, 0], color="tab:blue")
        ax.plot([right, xlim[1]], [0, 0], color="tab:blue", label="post-etched surface")
        if initial is not None:
            ax.axhline(initial, color="tab:gray", linestyle="--", label="initial surface")
        crossing = (left + right) / 2
        if path is not None:
            ax.annotate("", xy=path[1], xytext=path[0],
                        arrowprops={"arrowstyle": "->", "color": "tab:red", "lw": 0.8})
            ax.plot(path[:, 0], path[:, 1], color="tab:red", lw=0.8, label="particle path")
            above = path[np.argmax(path[:, 1])]
            below = path[np.argmin(path[:, 1])]
            if above[1] > below[1]:
                crossing = below[0] + (above[0] - below[0]) * (0 - below[1]) / (above[1] - below[1])
            leaving_right = above[0] >= crossing
        else:
            leaving_right = True
        # The major axis across the opening; its label above the surface on the side the path
        # does not take, so that the two stay clear of each other.
        ax.annotate("", xy=(left, 0), xytext=(right, 0),
                    arrowprops={"arrowstyle": "<->", "color": "tab:green", "lw": 0.8})
        label = f"major axis\n{major:.2f} {_UM}"
        if leaving_right:
            ax.text(left - 0.02 * span, 0.03 * span, label, ha="right", va="bottom", color="tab:green")
        else:
            ax.text(right + 0.02 * span, 0.03 * span, label, ha="left", va="bottom", color="tab:green")
        lowest = x[np.argmin(z)]
        ax.annotate("", xy=(lowest, -depth), xytext=(lowest, 0),
                    arrowprops={"arrowstyle": "<->", "color": "tab:purple", "lw": 0.8})
        ax.text(lowest, -depth - 0.03 * span, f"depth {depth:.2f} {_UM}", color="tab:purple",
                ha="center", va="top")
        ax.set_xlim(*xlim)
        ax.set_ylim(*ylim)
        ax.set_aspect("equal", adjustable="box")
        ax.set_xlabel(f"along the surface ({_UM})")
        ax.set_ylabel(f"height ({_UM})")
        # The key below the drawing, clear of every line.
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=2, frameon=False)
    return fig


def _opening_axes(source, points):
    """The major and minor axes the figure prints: the run's result; for a folder (which
    keeps no result) the outline's extent."""
    if not _is_folder(source):
        return source.major_axis_um, source.minor_axis_um
    return np.ptp(points[:, 0]), 2 * np.abs(points[:, 1]).max()


def opening(source, width="single"):
    """The opening's outline on the post-etched surface with its major and minor axes, the
    numbers printed those of the run's result."""
    _run_source(source, "opening", ("outline", "major_axis_um", "minor_axis_um"))
    points = readers.read_outline(source) if _is_folder(source) else source.outline
    major, minor = _opening_axes(source, points)
    with rc_context(_STYLE):
        fig = _figure(width, 0.8)
        ax = fig.add_subplot()
        x, y = points[:, 0], points[:, 1]
        ax.fill(x, y, color="0.9", edgecolor="black", lw=1.0)
        left, right, half = x.min(), x.max(), np.abs(y).max()
        centre = x[np.argmax(np.abs(y))]
        ax.annotate("", xy=(left, 0), xytext=(right, 0),
                    arrowprops={"arrowstyle": "<->", "color": "tab:green", "lw": 0.8})
        ax.annotate("", xy=(centre, -half), xytext=(centre, half),
                    arrowprops={"arrowstyle": "<->", "color": "tab:purple", "lw": 0.8})
        # The major axis's label on the longer side of the minor axis, clear of it.
        side = (left + centre) / 2 if centre - left >= right - centre else (centre + right) / 2
        ax.text(side, 0.05 * half, f"major {major:.2f} {_UM}", ha="center", va="bottom", color="tab:green")
        ax.text(centre, half * 1.05, f"minor {minor:.2f} {_UM}", ha="center", va="bottom",
                color="tab:purple")
        ax.set_aspect("equal", adjustable="datalim")
        ax.margins(0.08, 0.18)
        ax.set_xlabel(f"along the plane of incidence ({_UM})")
        ax.set_ylabel(f"across ({_UM})")
    return fig


def _rings(points, per_ring):
    """The wall points as rings of `per_ring` points, closed by the first point again."""
    rings = len(points) // per_ring
    grid = points[:rings * per_ring].reshape(rings, per_ring, 3)
    return np.concatenate([grid, grid[:, :1, :]], axis=1)


def _ring_size(points):
    """K, the points of one ring: ring 1 lies in the post-etched surface (Z = 0)."""
    k = 0
    while k < len(points) and points[k, 2] == 0:
        k += 1
    return max(k, 1)


def _folder_appearance(folder, pixels):
    cells = readers.read_cells(folder)
    wall = os.path.join(os.fspath(folder), "3_D.DAT")
    per_ring = _ring_size(readers.read_wall_points(wall)) if os.path.exists(wall) else 2
    return _core.appearance_image(cells, per_ring // 2 + 1, pixels)


def appearance(source, width="single", pixels=800):
    """The track seen from above as the optics traced it: the key in the fraction of the
    light that comes through (what BE.DAT holds), the opening's edge outlined, a scale bar
    in um beneath the image."""
    from matplotlib.cm import ScalarMappable
    from matplotlib.colors import Normalize
    from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar
    _run_source(source, "appearance", ("appearance", "appearance_extent"))
    if _is_folder(source):
        image, um_per_pixel, extent = _folder_appearance(source, pixels)
    else:
        image, um_per_pixel, extent = (source.appearance, source.appearance_um_per_pixel,
                                       source.appearance_extent)
    span = extent[1] - extent[0]
    height = extent[3] - extent[2]
    with rc_context(_STYLE):
        # As high as the image needs, the key beside it and the scale bar beneath.
        fig = _figure(width, 0.8 * height / span + 0.12)
        ax = fig.add_subplot()
        ax.imshow(image, cmap="gray", vmin=0, vmax=255, extent=extent, interpolation="nearest")
        # The edge of the traced cells against the white ground, so that a bright cell at the
        # edge stays apart from it (no cell lets through more than 0.96 of the light).
        inside = (np.asarray(image) < 255).astype(float)
        if 0 < inside.mean() < 1:
            ax.contour(inside, levels=[0.5], colors="tab:orange", linewidths=0.6, extent=extent,
                       origin="upper")
        ax.set_xlim(extent[0], extent[1])
        ax.set_ylim(extent[2], extent[3])
        bar = max(1, int(round(span / 4)))
        ax.add_artist(AnchoredSizeBar(ax.transData, bar, f"{bar} {_UM}", "upper right", pad=0.1,
                                      borderpad=0, color="black", frameon=False, size_vertical=span / 150,
                                      bbox_to_anchor=(1.0, -0.02), bbox_transform=ax.transAxes))
        ax.set_xticks([])
        ax.set_yticks([])
        # A grey g of the image is the level of the fraction (g + 1) / 256 of the light.
        key = ax.inset_axes([1.04, 0.0, 0.05, 1.0])
        colour_bar = fig.colorbar(ScalarMappable(Normalize(0, 1), cmap="gray"), cax=key)
        colour_bar.set_label("transmitted fraction")
    return fig


def wall3d(source, width="single"):
    """The wall points as a surface in three dimensions, closed at its deepest ring (the
    bowl of an over-etched track has a floor)."""
    from matplotlib.ticker import MaxNLocator
    _run_source(source, "wall3d", ("wall_points", "points_per_intersection"))
    if _is_folder(source):
        points = readers.read_wall_points(source)
        per_ring = _ring_size(points)
    else:
        points, per_ring = source.wall_points, 2 * source.points_per_intersection - 2
    rings = _rings(points, per_ring)
    with rc_context(_STYLE):
        fig = _figure(width, 0.8)
        ax = fig.add_subplot(projection="3d")
        ax.plot_surface(rings[:, :, 0], rings[:, :, 1], rings[:, :, 2], color="0.75",
                        edgecolor="0.3", linewidth=0.2, shade=True)
        # The floor: the deepest ring drawn to its centre.
        last = rings[-1]
        centre = np.repeat(last.mean(axis=0, keepdims=True), len(last), axis=0)
        floor = np.stack([last, centre])
        ax.plot_surface(floor[:, :, 0], floor[:, :, 1], floor[:, :, 2], color="0.6", linewidth=0, shade=True)
        for axis in (ax.xaxis, ax.yaxis, ax.zaxis):
            axis.set_major_locator(MaxNLocator(4))
        ax.set_xlabel(f"X ({_UM})", labelpad=1)
        ax.set_ylabel(f"Y ({_UM})", labelpad=1)
        ax.set_zlabel(f"Z ({_UM})", labelpad=1)
        ax.tick_params(pad=0)
        ranges = np.ptp(points, axis=0)
        # A shallow bowl keeps a visible depth; the zoom leaves room for the Z label.
        ax.set_box_aspect(np.maximum(ranges, 0.25 * ranges.max()), zoom=0.78)
    return fig


def _columns(table):
    """Columns of a structured array, a DataFrame or a list of dicts, as arrays."""
    if isinstance(table, list):
        return {k: np.array([row[k] for row in table]) for k in table[0]} if table else {}
    names = table.dtype.names if hasattr(table, "dtype") and table.dtype.names else list(table.columns)
    return {k: np.asarray(table[k]) for k in names}


_AXIS_LABELS = {"energy_MeV": "energy (MeV)", "etch_time_h": "etching time (h)", "angle_deg": "angle (\u00b0)"}
_GROUP_LABELS = {"energy_MeV": "{:g} MeV", "etch_time_h": "{:g} h", "bulk_etch_rate_um_per_h": "{:g} \u00b5m/h",
                 "angle_deg": "{:g}\u00b0"}
_MARKERS = ["o", "s", "^", "v", "D", "P", "X", "*", "<", ">"]


def calibration(table, x="energy", width="single"):
    """Major (solid) and minor (dashed) axes of a sweep against energy, etching time or angle
    (x="energy", "time" or "angle"), one curve per value of the other swept quantities
    (per angle, or per energy against the angle), each told by its colour and its marker; the
    key outside the axes, the fixed etching conditions in its title. Only combinations where
    a track developed."""
    columns = {"energy": "energy_MeV", "time": "etch_time_h", "angle": "angle_deg"}
    if x not in columns:
        raise ValueError(f"figures.calibration: x must be one of {', '.join(columns)}, not {x!r}")
    column = columns[x]
    try:
        c = _columns(table)
        developed = c["flag"] == 1
        c["major_axis_um"], c["minor_axis_um"]
    except (AttributeError, KeyError, TypeError, IndexError):
        raise TypeError("figures.calibration: a sweep's records (korvandelite.sweep) are needed, "
                        f"not {type(table).__name__}") from None
    if column not in c:
        raise ValueError(f"figures.calibration: the sweep has no {column} column")
    quantities = [k for k in ("energy_MeV", "etch_time_h", "bulk_etch_rate_um_per_h", "angle_deg") if k in c]
    others = [k for k in quantities if k != column and len(np.unique(c[k])) > 1]
    fixed = [k for k in ("etch_time_h", "bulk_etch_rate_um_per_h") if k in c and len(np.unique(c[k])) == 1]
    with rc_context(_STYLE):
        groups = sorted({tuple(c[k][i] for k in others) for i in np.flatnonzero(developed)})
        # The key beneath the axes, in up to four columns; as wide as a double column, beside.
        beneath = width != "double" or len(groups) + 2 > 12
        rows = -(-(len(groups) + 2) // 4)
        fig = _figure(width, 0.7 + (0.065 * rows + 0.12 if beneath else 0))
        ax = fig.add_subplot()
        for n, group in enumerate(groups):
            chosen = developed.copy()
            for k, value in zip(others, group):
                chosen &= c[k] == value
            order = np.argsort(c[column][chosen])
            xs = c[column][chosen][order]
            style = {"color": f"C{n % 10}", "marker": _MARKERS[(n // 10 + n) % len(_MARKERS)], "markersize": 2.5,
                     "markevery": max(1, len(xs) // 6)}
            label = ", ".join(_GROUP_LABELS[k].format(v) for k, v in zip(others, group))
            ax.plot(xs, c["major_axis_um"][chosen][order], label=label or None, **style)
            ax.plot(xs, c["minor_axis_um"][chosen][order], linestyle="--", **style)
        ax.set_xlabel(_AXIS_LABELS[column])
        ax.set_ylabel(f"axis ({_UM})")
        # The key: the two line styles, then the groups, outside the axes.
        from matplotlib.lines import Line2D
        handles = [Line2D([], [], color="0.3", label="major axis"),
                   Line2D([], [], color="0.3", linestyle="--", label="minor axis")]
        handles += ax.get_legend_handles_labels()[0]
        shown = {k: _GROUP_LABELS[k].format(c[k][0]) for k in fixed}
        title = "etched " + " at ".join(shown[k] for k in ("etch_time_h", "bulk_etch_rate_um_per_h") if k in shown) \
            if shown else None
        if beneath:
            ax.legend(handles=handles, title=title, loc="upper center", bbox_to_anchor=(0.5, -0.2), frameon=False,
                      ncol=min(4, len(handles)), handlelength=2.2, columnspacing=1.0, borderaxespad=0)
        else:
            ax.legend(handles=handles, title=title, loc="upper left", bbox_to_anchor=(1.02, 1.0), frameon=False,
                      handlelength=2.2, borderaxespad=0)
    return fig


def law(laws=(1,), y_max=40.0, width="single"):
    """V(y), the ratio of track to bulk etch rate against residual range, of each law: a law
    number 1 to 5, "M" for the second material, or (law, constants) with own constants."""
    y = np.linspace(0.0, y_max, 801)
    with rc_context(_STYLE):
        fig = _figure(width, 0.75)
        ax = fig.add_subplot()
        for item in laws:
            number, constants = (item if isinstance(item, tuple) else (item, None))
            if number == "M":
                v, label = _core.etch_rate_ratio("M", 0, [], y), "second material (M)"
            else:
                given = [] if constants is None else [float(a) for a in constants]
                v = _core.etch_rate_ratio("C", int(number), given, y)
                label = f"law {number}" + (" (" + ", ".join(f"{a:g}" for a in given) + ")" if given else "")
            ax.plot(y, v, label=label)
        ax.set_xlabel(f"residual range y ({_UM})")
        ax.set_ylabel("V = Vt / Vb")
        ax.legend(frameon=False)
    return fig


def field(image, labels, pixel_um=0.326, width="single"):
    """A field of view of `image` (korvandelite.image) with the outline of every labelled
    opening of `labels` drawn over it in colour, and a scale bar in um."""
    from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar
    labels = np.asarray(labels)
    # The outline: labelled pixels whose neighbour to the right or below is another label.
    edge = np.zeros(labels.shape, dtype=bool)
    edge[:, :-1] |= labels[:, :-1] != labels[:, 1:]
    edge[:-1, :] |= labels[:-1, :] != labels[1:, :]
    edge[:, 1:] |= labels[:, 1:] != labels[:, :-1]
    edge[1:, :] |= labels[1:, :] != labels[:-1, :]
    edge &= labels > 0
    height, width_px = labels.shape
    extent = (0, width_px * pixel_um, height * pixel_um, 0)
    with rc_context(_STYLE):
        fig = _figure(width, height / width_px)
        ax = fig.add_subplot()
        ax.imshow(np.asarray(image), cmap="gray", vmin=0, vmax=65535, extent=extent, interpolation="nearest")
        overlay = np.zeros(labels.shape + (4,))
        overlay[edge] = (1.0, 0.25, 0.1, 1.0)
        ax.imshow(overlay, extent=extent, interpolation="nearest")
        bar = max(1, int(round(width_px * pixel_um / 8, -1)))
        ax.add_artist(AnchoredSizeBar(ax.transData, bar, f"{bar} {_UM}", "lower right", pad=0.4,
                                      color="white", frameon=False, size_vertical=height * pixel_um / 150))
        ax.set_xticks([])
        ax.set_yticks([])
    return fig


def density_series(true_per_cm2, counted_per_cm2, width="single"):
    """Counted against true track density (tracks per cm2) of a density series, with the
    line where they agree."""
    true_per_cm2 = np.asarray(true_per_cm2, dtype=float)
    counted_per_cm2 = np.asarray(counted_per_cm2, dtype=float)
    with rc_context(_STYLE):
        fig = _figure(width, 0.8)
        ax = fig.add_subplot()
        top = 1.05 * max(true_per_cm2.max(), counted_per_cm2.max())
        ax.plot([0, top], [0, top], color="0.6", linewidth=0.8, label="counted = true")
        ax.plot(true_per_cm2, counted_per_cm2, "o-", markersize=3, label="simple counter")
        ax.set_xlim(0, top)
        ax.set_ylim(0, top)
        ax.set_xlabel("true density [tracks / cm$^2$]")
        ax.set_ylabel("counted density [tracks / cm$^2$]")
        ax.legend(frameon=False)
    return fig


# --- exposures ---------------------------------------------------------------------------

def _exposure(source):
    """An ExposureResult from itself or from an exposure folder."""
    if _is_folder(source):
        from .exposure import read_exposure
        return read_exposure(os.fspath(source))
    return source


def _nuclides(records):
    return list(dict.fromkeys(records["nuclide"].tolist()))


def axis_histograms(source, width="double"):
    """The major- and minor-axis histograms of the counted tracks (0.1 um bins), one line per
    nuclide, in expected tracks per cm2 of the exposure, from an ExposureResult or a folder."""
    result = _exposure(source)
    h = result.histograms
    with rc_context(_STYLE):
        fig = _figure(width, 0.42)
        axes = fig.subplots(1, 2, sharey=True)
        for ax, quantity, label in zip(axes, ("major_axis_um", "minor_axis_um"), ("major", "minor")):
            rows = h[h["quantity"] == quantity]
            for nuclide in _nuclides(rows):
                r = rows[rows["nuclide"] == nuclide]
                ax.stairs(r["counted_per_cm2"], np.append(r["bin_low"], r["bin_high"][-1:]), label=nuclide)
            shown = rows[rows["counted_per_cm2"] > 0]
            if len(shown):
                ax.set_xlim(0, float(shown["bin_high"].max()) + 1)
            ax.set_xlabel(f"{label} axis ({_UM})")
        axes[0].set_ylabel("tracks cm$^{-2}$ per 0.1 " + _UM)
        axes[0].legend(frameon=False)
    return fig


def energy_angle(source, width="single"):
    """Energy and angle at the face of a sample of the alphas reaching it: counted by the
    counting rule, and not, from an ExposureResult or a folder."""
    a = _exposure(source).arrivals
    with rc_context(_STYLE):
        fig = _figure(width, 0.8)
        ax = fig.subplots()
        for counted, colour, label in ((False, "0.7", "not counted"), (True, "C0", "counted")):
            r = a[a["counted"] == counted]
            ax.scatter(r["energy_MeV"], r["angle_deg"], s=1.5, c=colour, lw=0, label=f"{label} ({len(r)})",
                       rasterized=True)
        ax.set_xlabel("energy at the face (MeV)")
        ax.set_ylabel("angle from the surface (deg)")
        ax.set_ylim(0, 90)
        ax.set_xlim(left=0)
        ax.legend(frameon=False, markerscale=4, loc="lower left", bbox_to_anchor=(0, 1), ncol=2)
    return fig


def save(fig, base, formats=("png", "pdf", "svg")):
    """Writes `fig` as base.png (300 dpi), base.pdf and base.svg; the same figure gives the
    same bytes (no dates, a fixed SVG id salt). Returns the paths written."""
    metadata = {"png": {"Software": None}, "pdf": {"CreationDate": None, "ModDate": None},
                "svg": {"Date": None}}
    written = []
    with rc_context(_STYLE):
        for fmt in formats:
            path = f"{os.fspath(base)}.{fmt}"
            fig.savefig(path, format=fmt, dpi=300, metadata=metadata.get(fmt))
            written.append(path)
    return written


def main(argv=None):
    """python3 -m korvandelite.figures DIR: the figures of a run folder, into that folder."""
    args = sys.argv[1:] if argv is None else argv
    if len(args) != 1 or args[0] in ("-h", "--help"):
        print("usage: python3 -m korvandelite.figures DIR\n"
              "  writes profile, opening, appearance and wall3d (.png, .pdf) of the run folder DIR,\n"
              "  or axis_histograms and energy_angle of an exposure folder (korvandelite expose --out DIR)",
              file=sys.stderr if args[:1] not in (["-h"], ["--help"]) else sys.stdout)
        return 0 if args[:1] in (["-h"], ["--help"]) else 2
    folder = args[0]
    # An exposure folder (korvandelite expose --out) has its own figures.
    made = ((("axis_histograms", axis_histograms), ("energy_angle", energy_angle))
            if os.path.exists(os.path.join(folder, "exposure.json")) else
            (("profile", profile), ("opening", opening), ("appearance", appearance), ("wall3d", wall3d)))
    try:
        for name, make in made:
            for path in save(make(folder), os.path.join(folder, name), ("png", "pdf")):
                print(path)
    except (OSError, ValueError) as e:
        print(f"korvandelite.figures: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
