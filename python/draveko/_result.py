"""The results of a finished run, as numpy arrays."""

from collections import namedtuple

Curve = namedtuple("Curve", ["two_theta", "intensity"])
Curve.__doc__ = """A curve file of the run: two-theta (degrees) and intensity on the
program's scale, one value per record of the file, in the file's order.
Unpacks as (x, y): plt.plot(*result.observed)."""


class Result:
    """The results of a finished run of a job.

    folder, job, title
        the job folder, the job's name and the title of its listing.
    mode
        the analysis the listing says ran: "peak-search" (the squared
        Lorentzian refinement) or "profile" (the profile decomposition), the
        names of ``dravtool prep --mode``.
    status
        0, or 5 when the run ended but a full table dropped data.
    dropped
        the "DATA DROPPED" notes of the listing (empty when status is 0).
    reflections
        numpy structured array, one record per reflection of the listing's
        final "LIST OF REFLECTIONS": line, two_theta (degrees), height
        (above background, the K-alpha1 line alone), background, area
        (intensity x steps, K-alpha2 included), half_width (degrees, at half
        maximum), skewness, saturated (a clipped line: its height is a lower
        bound), relative_height (the strongest 100), net_height,
        background_counts, net_area (in counts of the pattern file; NaN
        where the scale is unknown), and the standard uncertainties
        two_theta_su, height_su, area_su, half_width_su (NaN where the
        listing gives none: the peak search's), and the profile
        decomposition's eta (Lorentzian fraction), reach (degrees the
        axial tail reaches below the line), group (its fitted group in the
        listing), significance (height over its uncertainty) and fitted
        (False: its group's fit did not converge and the detected values
        are kept); NaN, group 0 and True for the peak search. Intensities are
        on the program's scale (diffractometer counts scaled so that the
        largest step is 100; a film's values as read); each value comes from
        the list that holds more of its digits, as in ``dravtool export``.
    observed, calculated, difference, background, raw
        the curve files .obs (observed less background), .cal (the refined
        groups' profile, without background, group after group), .dif,
        .bgr (the background samples) and .raw (diffractometer data: the
        scaled scan) as Curve(two_theta, intensity); None when the run did
        not keep the file.
    pattern
        numpy structured array over the steps of .obs: two_theta, observed
        and calculated with the background under them, background, and
        difference (observed less calculated); what ``dravtool plot`` draws.
        None without .obs.
    quality
        dict: reduced_chi_square, rwp, explained, chi_square, bic, steps,
        reflections, parameters (as ``dravtool export``); None without the
        curve files (quality_missing says which).
    scale
        dict: diffractometer, known, per_count (the program's value per
        count), largest_count, why (when not known).
    console
        what the run wrote on its console (None for read()).
    """

    __slots__ = ("folder", "job", "title", "mode", "status", "dropped", "reflections", "pattern",
                 "observed", "calculated", "difference", "background", "raw", "quality",
                 "quality_missing", "scale", "console")

    def __init__(self, folder, loaded, console=None):
        self.folder = str(folder)
        self.console = console
        self.job = loaded["job"]
        self.title = loaded["title"]
        self.mode = loaded["mode"]
        self.dropped = list(loaded["dropped"])
        self.status = 5 if self.dropped else 0
        self.reflections = loaded["reflections"]
        self.pattern = loaded["pattern"]
        for name in ("observed", "calculated", "difference", "background", "raw"):
            pair = loaded[name]
            setattr(self, name, None if pair is None else Curve(*pair))
        self.quality = loaded["quality"]
        self.quality_missing = loaded["quality_missing"]
        self.scale = loaded["scale"]

    @property
    def ok(self):
        """True when the run ended with every result complete (status 0)."""
        return self.status == 0

    def __repr__(self):
        figures = ""
        if self.quality:
            figures = (f", chi2/dof {self.quality['reduced_chi_square']:.3g}, "
                       f"Rwp {self.quality['rwp']:.3g}")
        dropped = ", data dropped" if self.dropped else ""
        return (f"<draveko.Result job {self.job} in {self.folder}: "
                f"{len(self.reflections)} reflections{figures}{dropped}>")
